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
    const QString s = QString::fromLatin1(style);
    if (widget->styleSheet() != s) widget->setStyleSheet(s);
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

Monitor::State Monitor::state_of(const Record& row, int64_t nowSeconds) {
    if (DeviceRow::is_offline(row, nowSeconds)) return State::Offline;
    if (Main::is_abnormal(row.get("percent_status")) || Main::is_abnormal(row.get("pressure_status")) ||
        Main::is_temperature_abnormal(row.get("temperature_status")))
        return State::Alarm;
    return State::Normal;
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
                std::unique_ptr<MonitorTile> tile = createTile(row);
                place(*tile, j++);
                used_places_ = j;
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
        for (const Record& row : *rows) {
            const int place_k = k++;
            const std::string id = row.get("product_id").toText();
            auto it = tiles_.find(id);
            if (it != tiles_.end()) {
                body_block_data(*it->second, row);
                place(*it->second, place_k);
                used_places_ = place_k + 1;
                continue;
            }
            int64_t interval = 0;
            const bool hasInterval = DeviceRow::whole_number(row.get("dataup_interval"), interval) && interval != 0;
            const bool hasName = !row.get("device_name").isNull() && !row.get("device_name").toText().empty();
            if (!hasName || !hasInterval) continue;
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

    tile->tank = new QLabel(block);
    tile->tank->setScaledContents(true);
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
    tile->signal_icon->setScaledContents(true);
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
    try {
        const Value& percentStatus = row.get("percent_status");
        const Value& pressureStatus = row.get("pressure_status");
        const Value& temperatureStatus = row.get("temperature_status");
        const State state = state_of(row, Clock::instance().nowSeconds());
        const bool alarm = state == State::Alarm;
        const bool levelRed = alarm && Main::is_abnormal(percentStatus);
        const bool pressureRed = alarm && Main::is_abnormal(pressureStatus);
        const bool temperatureRed = alarm && Main::is_temperature_abnormal(temperatureStatus);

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
        setStyle(tile.bar, state == State::Offline ? BAR_OFFLINE : levelRed ? BAR_ALARM : BAR_NORMAL);

        setText(tile.media, DeviceRow::media_name(row.get("media")), false);
        setText(tile.time, DeviceRow::time_text(row.get("update_time")), true);
        setText(tile.signal, DeviceRow::text_or_dash(row.get("signal")));
        setText(tile.name, DeviceRow::text_or_dash(row.get("device_name")));
        setText(tile.id, "ID: " + QString::fromStdString(row.get("product_id").toText()), true);

        const QString level = Main::percent_show(row.get("percent"), percentStatus);
        const bool vertical = isVertical(row.get("vessel_type"));
        if (vertical) {
            setPicture(tile.tank, tile.tank_picture, "chuguan_blue.png", pictures_.chuguan, false);
            tile.track->setGeometry(149, 60, 44, 120);
        } else {
            setPicture(tile.tank, tile.tank_picture, "woguan_blue.png", pictures_.woguan, false);
            tile.track->setGeometry(120, 100, 100, 55);
        }
        const Bar bar = bar_for(vertical, level);
        tile.bar->setGeometry(bar.x, bar.y, bar.width, bar.height);

        setText(tile.values[MonitorTile::Level], level, false);
        setText(tile.values[MonitorTile::Height], Main::liquid_height_show(row.get("liquid_height")), false);
        setText(tile.values[MonitorTile::Pressure], Main::pressure_show(row.get("pressure"), pressureStatus), false);
        setText(tile.values[MonitorTile::Temperature],
                Main::temperature_show(row.get("temperature"), temperatureStatus), false);
        setText(tile.values[MonitorTile::Mass], Main::quality_show(row.get("quality"), percentStatus), false);
        setStyle(tile.values[MonitorTile::Level], levelRed ? RED : BLACK);
        setStyle(tile.values[MonitorTile::Pressure], pressureRed ? RED : BLACK);
        setStyle(tile.values[MonitorTile::Temperature], temperatureRed ? RED : BLACK);

        const Value* statuses[3] = {&percentStatus, &pressureStatus, &temperatureStatus};
        for (size_t i = 0; i < 3; ++i) {
            const std::optional<int> s = Main::status_of(*statuses[i]);
            if (s == 1)
                setPicture(tile.trends[i], tile.trend_pictures[i], "alarm_down.svg", pictures_.trend_down, false);
            else if (s == 2)
                setPicture(tile.trends[i], tile.trend_pictures[i], "alarm_up.svg", pictures_.trend_up, false);
            else
                setPicture(tile.trends[i], tile.trend_pictures[i], "alarm_normal.svg", pictures_.trend_normal, false);
        }
    } catch (...) {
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
