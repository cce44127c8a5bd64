#include "console/Monitor.h"

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QWidget>

#include <cmath>
#include <exception>
#include <set>

#include "console/DeviceRow.h"
#include "console/History.h"
#include "console/Main.h"
#include "console/ModalRunner.h"
#include "core/Clock.h"
#include "core/ErrorLog.h"
#include "store/SQLConn.h"

namespace ostrel {

namespace {

constexpr int TILE_HEIGHT = 265;
constexpr int CAPTION_Y[5] = {40, 70, 100, 130, 160};
constexpr const char* CAPTIONS[5] = {"液位 %", "液位高度 cm", "压力 MPa", "温度 ℃", "介质重量 kg"};
constexpr int TREND_Y[3] = {40, 100, 130};

constexpr const char* BLACK = "color:black;";
constexpr const char* RED = "color:red;";
constexpr const char* BAR_OFFLINE = "background:#5d5d5d;";
constexpr const char* BAR_ALARM = "background:red;";
constexpr const char* BAR_NORMAL = "background:#159035;";

// Labels of their own size take it from the style sheet's font.
void fit(QWidget* widget) {
    widget->ensurePolished();
    widget->adjustSize();
}

void setText(QLabel* label, const QString& text, bool ownSize) {
    if (label->text() == text) return;
    label->setText(text);
    if (ownSize) fit(label);
}

void setText(QPushButton* button, const QString& text) {
    if (button->text() == text) return;
    button->setText(text);
    fit(button);
}

void setStyle(QWidget* widget, const char* style) {
    if (widget->styleSheet() != QLatin1String(style)) widget->setStyleSheet(QString::fromLatin1(style));
}

void setPicture(QLabel* label, QString& shown, const QString& name, const QPixmap& picture, bool ownSize) {
    if (shown == name) return;
    shown = name;
    label->setPixmap(picture);
    if (ownSize) fit(label);
}

QPixmap svgPicture(const QString& path, QSize size) {
    if (!QFile::exists(path)) return QPixmap();
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return QPixmap();
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

bool isVertical(const Value& vesselType) {
    int64_t type = -1;
    return DeviceRow::whole_number(vesselType, type) && type == 0;
}

// The columns of monitor_device_list, in its order; a tile keeps its row so.
enum Column {
    C_PRODUCT_ID, C_UPDATE_TIME, C_INTERVAL, C_PERCENT_STATUS, C_LIQUID_HEIGHT, C_MEDIA, C_SIGNAL,
    C_DEVICE_NAME, C_PERCENT, C_TEMPERATURE, C_TEMPERATURE_STATUS, C_VESSEL_TYPE, C_PRESSURE,
    C_PRESSURE_STATUS, C_QUALITY, C_MAXNEEDKG, C_COUNT
};
static_assert(C_COUNT == MonitorTile::COLUMNS, "a tile keeps every column");
constexpr const char* COLUMN_NAMES[C_COUNT] = {
    "product_id", "update_time", "dataup_interval", "percent_status", "liquid_height", "media", "signal",
    "device_name", "percent", "temperature", "temperature_status", "vessel_type", "pressure",
    "pressure_status", "quality", "maxneedkg",
};

using Data = std::array<Value, MonitorTile::COLUMNS>;

// One row by column. The rows come in the query's order, so the names are
// checked in place and only looked up when they differ.
Data dataOf(const Record& row) {
    Data d;
    int i = 0;
    for (const auto& [key, value] : row) {
        if (i < C_COUNT && key == COLUMN_NAMES[i]) {
            d[static_cast<size_t>(i++)] = value;
            continue;
        }
        for (int c = 0; c < C_COUNT; ++c)
            if (key == COLUMN_NAMES[c]) d[static_cast<size_t>(c)] = value;
        ++i;
    }
    return d;
}

Monitor::State stateOf(const Data& d, int64_t now) {
    if (DeviceRow::is_offline(d[C_INTERVAL], d[C_UPDATE_TIME], now)) return Monitor::State::Offline;
    if (Main::is_abnormal(d[C_PERCENT_STATUS]) || Main::is_abnormal(d[C_PRESSURE_STATUS]) ||
        Main::is_temperature_abnormal(d[C_TEMPERATURE_STATUS]))
        return Monitor::State::Alarm;
    return Monitor::State::Normal;
}

constexpr const char* GREY = "color:#999999;";

}  // namespace

Monitor::Layout Monitor::layout_for(int desktopWidth) {
    switch (desktopWidth) {
    case 1024: return {468, 2, 280, 370};
    case 1280: return {590, 2, 300, 400};
    case 1366: return {630, 2, 300, 400};
    case 1400: return {650, 2, 300, 400};
    case 1600: return {500, 3, 280, 370};
    case 1920: return {600, 3, 300, 400};
    default: return {468, 2, 280, 370};
    }
}

Monitor::State Monitor::state_of(const Record& row, int64_t nowSeconds) { return stateOf(dataOf(row), nowSeconds); }

Monitor::Counts Monitor::counts(int64_t nowSeconds) const {
    Counts c;
    for (const auto& [id, tile] : tiles_) {
        switch (stateOf(tile->data, nowSeconds)) {
        case State::Offline: ++c.offline; break;
        case State::Alarm: ++c.alarm; break;
        case State::Normal: ++c.normal; break;
        }
    }
    return c;
}

int64_t Monitor::shortest_interval() const {
    int64_t shortest = 0;
    for (const auto& [id, tile] : tiles_) {
        int64_t interval = 0;
        if (DeviceRow::whole_number(tile->data[C_INTERVAL], interval) && interval > 0 &&
            (shortest == 0 || interval < shortest))
            shortest = interval;
    }
    return shortest;
}

std::vector<std::pair<std::string, bool>> Monitor::offline_states(int64_t nowSeconds) const {
    std::vector<std::pair<std::string, bool>> states;
    states.reserve(tiles_.size());
    for (const auto& [id, tile] : tiles_)
        states.emplace_back(id, DeviceRow::is_offline(tile->data[C_INTERVAL], tile->data[C_UPDATE_TIME], nowSeconds));
    return states;
}

int Monitor::reevaluate(int64_t nowSeconds) {
    int changed = 0;
    for (auto& [id, tile] : tiles_) {
        if (static_cast<int>(stateOf(tile->data, nowSeconds)) == tile->state) continue;
        const Data data = tile->data;
        fill(*tile, data, nowSeconds);
        ++changed;
    }
    return changed;
}

Monitor::Bar Monitor::bar_for(bool vertical, const QString& shownLevel) {
    bool ok = false;
    double p = shownLevel.toDouble(&ok);
    if (!ok || !std::isfinite(p)) p = 0;
    // A reading outside 0..100 % would draw the bar outside its track.
    p = std::fmax(0.0, std::fmin(100.0, p));
    if (vertical)
        return {149, static_cast<int>(180 - p * 1.2), 44, static_cast<int>(p * 1.2)};
    return {120, static_cast<int>(155 - p * 0.55), 100, static_cast<int>(p * 0.55)};
}

Monitor::Monitor(Main* main)
    : QObject(main), main_(main), base_dir_(main->base_dir()), layout_(layout_for(main->desktop_width())) {
    loadPictures();
}

Monitor::~Monitor() = default;

void Monitor::loadPictures() {
    const QString dir = base_dir_ + "/static/image/";
    pictures_.status_normal = QPixmap(dir + "status_normal.png");
    pictures_.status_alarm = QPixmap(dir + "status_alarm.png");
    pictures_.status_out = QPixmap(dir + "status_out.png");
    pictures_.chuguan = QPixmap(dir + "chuguan_blue.png");
    pictures_.woguan = QPixmap(dir + "woguan_blue.png");
    pictures_.trend_up = svgPicture(dir + "alarm_up.svg", QSize(20, 20));
    pictures_.trend_down = svgPicture(dir + "alarm_down.svg", QSize(20, 20));
    pictures_.trend_normal = svgPicture(dir + "alarm_normal.svg", QSize(20, 20));
    const QPixmap signal(dir + "signal.png");
    if (!signal.isNull())
        pictures_.signal = signal.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pictures_.history = QPixmap(dir + "history_on.png");
}

const MonitorTile* Monitor::tile(const std::string& productId) const {
    auto it = tiles_.find(productId);
    return it == tiles_.end() ? nullptr : it->second.get();
}

void Monitor::initUI() {
    try {
        // The layout goes on the page first, so tiles are built inside the
        // window and size their labels with the style sheet's fonts.
        QWidget* page = main_->page_widget(Main::MonitorPage);
        auto* layout = new QHBoxLayout(page);
        scroll_ = new QScrollArea;
        scroll_->setStyleSheet("border:0px solid blue;");
        inner_ = new QWidget;
        grid_ = new QGridLayout(inner_);
        grid_->setContentsMargins(20, 5, 0, 60);
        scroll_->setWidget(inner_);
        layout->addWidget(scroll_);

        if (std::optional<Records> rows = SQLConn::monitor_device_list()) {
            int j = 0;
            for (const Record& row : *rows) {
                const int place_j = j++;
                if (row.get("product_id").toText().empty()) continue;
                std::unique_ptr<MonitorTile> tile = createTile(row);
                place(*tile, place_j);
                used_places_ = place_j + 1;
                std::string id = tile->product_id;
                tiles_[id] = std::move(tile);
            }
        } else {
            OSTREL_ERROR("scene monitor: the instrument list could not be read");
        }
        resizeInner();
    } catch (...) {
        OSTREL_ERROR("scene monitor build failed: " + ErrorLog::describe(std::current_exception()));
    }
}

void Monitor::update_data() {
    if (!grid_) return;
    try {
        std::optional<Records> rows = SQLConn::monitor_device_list();
        if (!rows) {
            OSTREL_ERROR("scene monitor: the instrument list could not be read");
            return;
        }
        std::set<std::string> present;
        for (const Record& row : *rows) present.insert(row.get("product_id").toText());
        for (auto it = tiles_.begin(); it != tiles_.end();) {
            if (present.count(it->first)) {
                ++it;
                continue;
            }
            QWidget* block = it->second->block;
            grid_->removeWidget(block);
            block->hide();
            block->deleteLater();
            it = tiles_.erase(it);
        }

        int k = 0;
        used_places_ = 0;
        const int64_t now = Clock::instance().nowSeconds();
        for (const Record& row : *rows) {
            const int place_k = k++;
            const std::string id = row.get("product_id").toText();
            auto it = tiles_.find(id);
            if (it != tiles_.end()) {
                fill(*it->second, dataOf(row), now);
                place(*it->second, place_k);
                used_places_ = place_k + 1;
                continue;
            }
            // Every instrument with a row gets its tile, named or not: the
            // instruments report and alarm without the web service too. Only a
            // row without a product id has nothing to show; its place stays empty.
            if (id.empty()) continue;
            std::unique_ptr<MonitorTile> tile = createTile(row);
            place(*tile, place_k);
            used_places_ = place_k + 1;
            tile->block->show();
            tiles_[id] = std::move(tile);
        }
        resizeInner();
    } catch (...) {
        OSTREL_ERROR("scene monitor refresh failed: " + ErrorLog::describe(std::current_exception()));
    }
}

std::unique_ptr<MonitorTile> Monitor::createTile(const Record& row) {
    auto* block = new QWidget(inner_);
    block->setObjectName("body_list_block");
    block->setFixedSize(layout_.block_width, TILE_HEIGHT);
    return device_block_model(row, block);
}

void Monitor::place(MonitorTile& tile, int k) {
    const int row = k / layout_.n;
    const int column = (k % layout_.n) * 6;
    if (tile.grid_row == row && tile.grid_column == column) return;
    if (tile.grid_row >= 0) grid_->removeWidget(tile.block);
    grid_->addWidget(tile.block, row, column, 1, 6);
    tile.grid_row = row;
    tile.grid_column = column;
}

// Sized by the last grid place in use, not by the number of tiles: places of
// instruments without a tile stay empty, and a smaller height would let the
// last row overlap the one above it.
void Monitor::resizeInner() {
    const int n = layout_.n;
    inner_->resize(layout_.block_width * n + 13 * n, 272 * ((used_places_ + n - 1) / n) + 60);
}

std::unique_ptr<MonitorTile> Monitor::device_block_model(const Record& row, QWidget* block) {
    auto tile = std::make_unique<MonitorTile>();
    tile->product_id = row.get("product_id").toText();
    tile->block = block;
    const int bw = layout_.block_width;

    tile->name = new QPushButton(block);
    tile->name->setStyleSheet(
        "font-weight:700;width:200px;font-size:13px!important;color:black;font-family:Microsoft YaHei;");
    tile->name->move(bw / 2 - 100, 5);

    tile->status = new QLabel(block);
    tile->status->move(30, 30);

    tile->media = new QLabel(block);
    tile->media->setAlignment(Qt::AlignCenter);
    tile->media->setFixedSize(50, 20);
    tile->media->setStyleSheet("font-size:16px;font-family:Arial;font-weight:bold;");
    tile->media->move(20, 70);

    // The tank pictures are drawn at 200 x 200: no scaled copy per tile.
    tile->tank = new QLabel(block);
    tile->tank->setGeometry(70, 30, 200, 200);

    tile->track = new QLabel(block);
    tile->track->setStyleSheet("background:#e1e1e1;");
    tile->bar = new QLabel(block);

    for (int i = 0; i < 5; ++i) {
        auto* caption = new QLabel(QString::fromUtf8(CAPTIONS[i]), block);
        caption->setObjectName("data_field");
        fit(caption);
        caption->move(layout_.left_width, CAPTION_Y[i]);
        tile->captions[static_cast<size_t>(i)] = caption;

        auto* value = new QLabel(block);
        value->setObjectName("data_val");
        value->setFixedSize(80, 20);
        value->move(layout_.left_width_val, CAPTION_Y[i]);
        tile->values[static_cast<size_t>(i)] = value;
    }
    for (int i = 0; i < 3; ++i) {
        auto* trend = new QLabel(block);
        trend->setGeometry(layout_.left_width_val + 60, TREND_Y[i], 20, 20);
        tile->trends[static_cast<size_t>(i)] = trend;
    }

    tile->signal_icon = new QLabel(block);
    tile->signal_icon->setFixedSize(16, 16);
    tile->signal_icon->setPixmap(pictures_.signal);
    tile->signal_icon->move(10, 240);

    tile->signal = new QPushButton(block);
    tile->signal->setStyleSheet(
        "border:none;width:30px;color:#666666;font-family:Arial;font-size:14px;text-align:left;");
    tile->signal->move(30, 233);

    tile->id = new QLabel(block);
    tile->id->setStyleSheet("font-size:12px;color:#666666;font-family:Arial;");
    tile->id->move(70, 240);

    tile->time = new QLabel(block);
    tile->time->setStyleSheet("color:#666666;font-family:Arial;");
    tile->time->move(200, 240);

    tile->history = new QPushButton(block);
    tile->history->setIcon(QIcon(pictures_.history));
    tile->history->setCursor(Qt::PointingHandCursor);
    fit(tile->history);
    tile->history->move(bw - 50, 230);
    const QString id = QString::fromStdString(tile->product_id);
    connect(tile->history, &QPushButton::clicked, this, [this, id] { open_page("history", id); });

    body_block_data(*tile, row);
    return tile;
}

void Monitor::body_block_data(MonitorTile& tile, const Record& row) {
    fill(tile, dataOf(row), Clock::instance().nowSeconds());
}

void Monitor::fill(MonitorTile& tile, const Data& d, int64_t nowSeconds) {
    try {
        const State state = stateOf(d, nowSeconds);
        const bool fresh = !tile.filled;
        const bool stateChanged = fresh || static_cast<int>(state) != tile.state;
        auto changed = [&](int c) { return fresh || !(tile.data[static_cast<size_t>(c)] == d[static_cast<size_t>(c)]); };
        if (!stateChanged) {
            bool any = false;
            for (int c = 0; c < C_COUNT && !any; ++c) any = changed(c);
            if (!any) return;  // nothing to redraw: same values, same state
        }

        const Value& percentStatus = d[C_PERCENT_STATUS];
        const Value& pressureStatus = d[C_PRESSURE_STATUS];
        const Value& temperatureStatus = d[C_TEMPERATURE_STATUS];
        const bool offline = state == State::Offline;
        const bool alarm = state == State::Alarm;
        const bool levelRed = alarm && Main::is_abnormal(percentStatus);
        const bool pressureRed = alarm && Main::is_abnormal(pressureStatus);
        const bool temperatureRed = alarm && Main::is_temperature_abnormal(temperatureStatus);

        if (stateChanged || changed(C_PERCENT_STATUS) || changed(C_PRESSURE_STATUS) ||
            changed(C_TEMPERATURE_STATUS)) {
            switch (state) {
            case State::Offline:
                setPicture(tile.status, tile.status_picture, "status_out.png", pictures_.status_out, true);
                break;
            case State::Alarm:
                setPicture(tile.status, tile.status_picture, "status_alarm.png", pictures_.status_alarm, true);
                break;
            case State::Normal:
                setPicture(tile.status, tile.status_picture, "status_normal.png", pictures_.status_normal, true);
                break;
            }
            setStyle(tile.bar, offline ? BAR_OFFLINE : levelRed ? BAR_ALARM : BAR_NORMAL);
            // An offline tile greys its values: they are the last known, not live.
            setStyle(tile.values[MonitorTile::Level], offline ? GREY : levelRed ? RED : BLACK);
            setStyle(tile.values[MonitorTile::Pressure], offline ? GREY : pressureRed ? RED : BLACK);
            setStyle(tile.values[MonitorTile::Temperature], offline ? GREY : temperatureRed ? RED : BLACK);
            setStyle(tile.values[MonitorTile::Height], offline ? GREY : "");
            setStyle(tile.values[MonitorTile::Mass], offline ? GREY : "");

            const Value* statuses[3] = {&percentStatus, &pressureStatus, &temperatureStatus};
            for (size_t i = 0; i < 3; ++i) {
                const std::optional<int> s = Main::status_of(*statuses[i]);
                if (s == 1)
                    setPicture(tile.trends[i], tile.trend_pictures[i], "alarm_down.svg", pictures_.trend_down, false);
                else if (s == 2)
                    setPicture(tile.trends[i], tile.trend_pictures[i], "alarm_up.svg", pictures_.trend_up, false);
                else
                    setPicture(tile.trends[i], tile.trend_pictures[i], "alarm_normal.svg", pictures_.trend_normal,
                               false);
            }
        }

        if (changed(C_MEDIA)) setText(tile.media, DeviceRow::media_name(d[C_MEDIA]), false);
        if (changed(C_UPDATE_TIME)) setText(tile.time, DeviceRow::time_text(d[C_UPDATE_TIME]), true);
        if (changed(C_SIGNAL)) setText(tile.signal, DeviceRow::text_or_dash(d[C_SIGNAL]));
        const QString productId = QString::fromStdString(d[C_PRODUCT_ID].toText());
        if (changed(C_DEVICE_NAME) || changed(C_PRODUCT_ID)) {
            // Without a name from the web service the product id stands in its place.
            const QString name = DeviceRow::text_or_dash(d[C_DEVICE_NAME]);
            setText(tile.name, name == "-" ? productId : name);
        }
        if (changed(C_PRODUCT_ID)) setText(tile.id, "ID: " + productId, true);

        if (changed(C_PERCENT) || changed(C_PERCENT_STATUS) || changed(C_VESSEL_TYPE)) {
            const QString level = Main::percent_show(d[C_PERCENT], percentStatus);
            const bool vertical = isVertical(d[C_VESSEL_TYPE]);
            if (vertical) {
                setPicture(tile.tank, tile.tank_picture, "chuguan_blue.png", pictures_.chuguan, false);
                tile.track->setGeometry(149, 60, 44, 120);
            } else {
                setPicture(tile.tank, tile.tank_picture, "woguan_blue.png", pictures_.woguan, false);
                tile.track->setGeometry(120, 100, 100, 55);
            }
            const Bar bar = bar_for(vertical, level);
            const QRect rect(bar.x, bar.y, bar.width, bar.height);
            if (tile.bar->geometry() != rect) tile.bar->setGeometry(rect);
            setText(tile.values[MonitorTile::Level], level, false);
        }
        if (changed(C_LIQUID_HEIGHT))
            setText(tile.values[MonitorTile::Height], Main::liquid_height_show(d[C_LIQUID_HEIGHT]), false);
        if (changed(C_PRESSURE) || changed(C_PRESSURE_STATUS))
            setText(tile.values[MonitorTile::Pressure], Main::pressure_show(d[C_PRESSURE], pressureStatus), false);
        if (changed(C_TEMPERATURE) || changed(C_TEMPERATURE_STATUS))
            setText(tile.values[MonitorTile::Temperature],
                    Main::temperature_show(d[C_TEMPERATURE], temperatureStatus), false);
        if (changed(C_QUALITY) || changed(C_PERCENT_STATUS))
            setText(tile.values[MonitorTile::Mass], Main::quality_show(d[C_QUALITY], percentStatus), false);

        tile.data = d;
        tile.filled = true;
        tile.state = static_cast<int>(state);
    } catch (...) {
        // The fields not yet drawn keep their text; the next refresh redraws the whole tile.
        tile.filled = false;
        OSTREL_ERROR("scene monitor tile " + tile.product_id +
                     " could not be filled: " + ErrorLog::describe(std::current_exception()));
    }
}

void Monitor::open_page(const QString& page, const QString& product_id) {
    if (page != "history") return;
    try {
        History dialog(main_, product_id);
        ModalRunner::run(dialog);
    } catch (...) {
        OSTREL_ERROR("device history of " + product_id.toStdString() +
                     " could not be opened: " + ErrorLog::describe(std::current_exception()));
    }
}

}  // namespace ostrel
