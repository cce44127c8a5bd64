#include "console/Monitor.h"

#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QSvgRenderer>
#include <QWidget>

#include <cmath>
#include <exception>

#include "console/DeviceRow.h"
#include "console/History.h"
#include "console/Main.h"
#include "console/ModalRunner.h"
#include "core/Clock.h"
#include "core/ErrorLog.h"
#include "store/DBUtil.h"
#include "store/SQLConn.h"

namespace ostrel {

namespace {

constexpr int TILE_HEIGHT = 265;
constexpr int CAPTION_Y[5] = {40, 70, 100, 130, 160};
constexpr const char* CAPTIONS[5] = {"液位 %", "液位高度 cm", "压力 MPa", "温度 ℃", "介质重量 kg"};
constexpr int TREND_Y[3] = {40, 100, 130};

// The colours of the tile's states: values black, red in alarm, grey offline;
// the level bar green, red in alarm, dark grey offline. Height and mass stay in
// the page's text colour unless offline.
QColor toneColour(int tone, const QColor& plain) {
    switch (tone) {
        case MonitorTile::Red:
            return QColor(Qt::red);
        case MonitorTile::Grey:
            return QColor(0x99, 0x99, 0x99);
        case MonitorTile::BarNormal:
            return QColor(0x15, 0x90, 0x35);
        case MonitorTile::BarAlarm:
            return QColor(Qt::red);
        case MonitorTile::BarOffline:
            return QColor(0x5d, 0x5d, 0x5d);
        default:
            return plain;
    }
}

void setTone(MonitorTile& tile, TilePart& part, int& shown, int tone, const QColor& plain) {
    if (shown == tone) return;
    shown = tone;
    tile.block->update(part.setColour(toneColour(tone, plain)));
}

void setText(MonitorTile& tile, TilePart& part, const QString& text) {
    tile.block->update(part.setText(text));
}

void setPicture(MonitorTile& tile, TilePart& part, QString& shown, const QString& name,
                const QPixmap& picture) {
    if (shown == name) return;
    shown = name;
    tile.block->update(part.setPicture(&picture));
}

void setGeometry(MonitorTile& tile, TilePart& part, const QRect& rect) {
    tile.block->update(part.setGeometry(rect));
}

// Labels of their own size take it from the style sheet's font.
// The size is then fixed: a widget of fixed size does not ask its parent to
// lay out again at every text change (one posted event per tile per refresh,
// which Qt's event compression scans linearly: quadratic in the tiles).
void fit(QWidget* widget) {
    widget->ensurePolished();
    widget->setMinimumSize(0, 0);
    widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    widget->setFixedSize(widget->sizeHint());
}

// setText itself ignores an unchanged text; only a new one is measured again.
void setText(QPushButton* button, const QString& text, bool ownSize = true) {
    if (ownSize && button->text() == text) return;
    button->setText(text);
    if (ownSize) fit(button);
}

// Sized once for the widest text it will show; its text changes with every
// report, and measuring it each time cost more than the rest of the tile.
void fitFor(QPushButton* button, const QString& widest) {
    button->setText(widest);
    fit(button);
}

// The look of a label as the style sheet resolves it: the font, the text colour
// and the contents margins.
TileLook lookOf(QLabel* label) {
    label->ensurePolished();
    TileLook look;
    look.font = label->font();
    look.colour = label->palette().color(label->foregroundRole());
    look.alignment = static_cast<int>(label->alignment());
    look.margins = label->contentsMargins();
    return look;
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
    C_PRODUCT_ID,
    C_UPDATE_TIME,
    C_INTERVAL,
    C_PERCENT_STATUS,
    C_LIQUID_HEIGHT,
    C_MEDIA,
    C_SIGNAL,
    C_DEVICE_NAME,
    C_PERCENT,
    C_TEMPERATURE,
    C_TEMPERATURE_STATUS,
    C_VESSEL_TYPE,
    C_PRESSURE,
    C_PRESSURE_STATUS,
    C_QUALITY,
    C_MAXNEEDKG,
    C_COUNT
};
static_assert(C_COUNT == MonitorTile::COLUMNS, "a tile keeps every column");
constexpr const char* COLUMN_NAMES[C_COUNT] = {
    "product_id",     "update_time",        "dataup_interval",
    "percent_status", "liquid_height",      "media",
    "signal",         "device_name",        "percent",
    "temperature",    "temperature_status", "vessel_type",
    "pressure",       "pressure_status",    "quality",
    "maxneedkg",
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

// True when the row holds exactly the values of `d` (no copy made).
bool sameData(const Record& row, const Data& d) {
    int i = 0;
    for (const auto& [key, value] : row) {
        if (i >= C_COUNT || key != COLUMN_NAMES[i] || !(value == d[static_cast<size_t>(i)]))
            return false;
        ++i;
    }
    return i == C_COUNT;
}

// Whether column `c` of `d` differs from what the tile shows; on a fresh tile every one does.
struct Changes {
    const MonitorTile& tile;
    const Data& d;
    bool fresh;
    bool operator()(int c) const {
        return fresh || !(tile.data[static_cast<size_t>(c)] == d[static_cast<size_t>(c)]);
    }
};

Monitor::State stateOf(const Data& d, int64_t now) {
    if (DeviceRow::is_offline(d[C_INTERVAL], d[C_UPDATE_TIME], now)) return Monitor::State::Offline;
    if (Main::is_abnormal(d[C_PERCENT_STATUS]) || Main::is_abnormal(d[C_PRESSURE_STATUS]) ||
        Main::is_temperature_abnormal(d[C_TEMPERATURE_STATUS]))
        return Monitor::State::Alarm;
    return Monitor::State::Normal;
}

}  // namespace

QRect TilePart::setText(const QString& text) {
    if (text_ == text) return QRect();
    text_ = text;
    return rect_;
}

QRect TilePart::setColour(const QColor& colour) {
    if (colour_ == colour) return QRect();
    colour_ = colour;
    return rect_;
}

QRect TilePart::setGeometry(const QRect& rect) {
    if (rect_ == rect) return QRect();
    const QRect old = rect_;
    rect_ = rect;
    return old | rect;
}

QRect TilePart::setPicture(const QPixmap* picture) {
    if (picture_ == picture) return QRect();
    picture_ = picture;
    return rect_;
}

// Drawn as a label of this geometry draws its text or picture, clipped to it.
void TilePart::paint(QPainter& painter) const {
    if (rect_.isEmpty()) return;
    if (kind_ == Fill) {
        painter.fillRect(rect_, colour_);
        return;
    }
    const QRect inner = look_ ? rect_.marginsRemoved(look_->margins) : rect_;
    const int alignment = look_ ? look_->alignment : int(Qt::AlignLeft | Qt::AlignVCenter);
    if (kind_ == Picture) {
        if (!picture_ || picture_->isNull()) return;
        painter.setClipRect(rect_);
        const QRect aligned =
            QStyle::alignedRect(Qt::LeftToRight, Qt::Alignment(alignment),
                                picture_->size() / picture_->devicePixelRatio(), inner);
        painter.drawPixmap(aligned, *picture_);
        return;
    }
    if (text_.isEmpty() || !look_) return;
    painter.setClipRect(rect_);
    painter.setFont(look_->font);
    painter.setPen(colour_);
    painter.drawText(inner, alignment, text_);
}

void MonitorTile::paint(QPainter& painter, const QRect& area) const {
    auto draw = [&](const TilePart& part) {
        if (part.geometry().intersects(area)) part.paint(painter);
    };
    draw(status_part);
    draw(media_part);
    draw(tank_part);
    draw(track_part);
    draw(bar_part);
    for (size_t i = 0; i < 5; ++i) {
        draw(caption_parts[i]);
        draw(value_parts[i]);
    }
    for (const TilePart& trend : trend_parts) draw(trend);
    draw(signal_icon_part);
    draw(id_part);
    draw(time_part);
}

void TileBlock::paintEvent(QPaintEvent* event) {
    if (!tile_) return;
    QPainter painter(this);
    tile_->paint(painter, event->rect());
}

Monitor::Layout Monitor::layout_for(int desktopWidth) {
    switch (desktopWidth) {
        case 1024:
            return {468, 2, 280, 370};
        case 1280:
            return {590, 2, 300, 400};
        case 1366:
            return {630, 2, 300, 400};
        case 1400:
            return {650, 2, 300, 400};
        case 1600:
            return {500, 3, 280, 370};
        case 1920:
            return {600, 3, 300, 400};
        default:
            return {468, 2, 280, 370};
    }
}

Monitor::State Monitor::state_of(const Record& row, int64_t nowSeconds) {
    return stateOf(dataOf(row), nowSeconds);
}

Monitor::Counts Monitor::counts(int64_t nowSeconds) const {
    Counts c;
    for (const auto& [id, tile] : tiles_) {
        switch (stateOf(tile->data, nowSeconds)) {
            case State::Offline:
                ++c.offline;
                break;
            case State::Alarm:
                ++c.alarm;
                break;
            case State::Normal:
                ++c.normal;
                break;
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
        states.emplace_back(id, DeviceRow::is_offline(tile->data[C_INTERVAL],
                                                      tile->data[C_UPDATE_TIME], nowSeconds));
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
    if (vertical) return {149, static_cast<int>(180 - p * 1.2), 44, static_cast<int>(p * 1.2)};
    return {120, static_cast<int>(155 - p * 0.55), 100, static_cast<int>(p * 0.55)};
}

Monitor::Monitor(Main* main)
    : QObject(main),
      main_(main),
      base_dir_(main->base_dir()),
      layout_(layout_for(main->desktop_width())),
      version_(std::make_unique<DataVersion>()) {
    loadPictures();
}

// The blocks may already be gone with the page (Main's children): not touched here.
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
        connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
                &Monitor::showTilesInView);
        connect(scroll_->horizontalScrollBar(), &QScrollBar::valueChanged, this,
                &Monitor::showTilesInView);
        scroll_->viewport()->installEventFilter(this);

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
        showTilesInView();
    } catch (...) {
        OSTREL_LOG_CAUGHT("scene monitor build failed");
    }
}

void Monitor::update_data() {
    if (!grid_) return;
    try {
        // The file unchanged since the last read: a read would give the same
        // rows, so only the time-dependent state is judged again.
        const std::optional<DataVersion::Token> token = version_->current(DBUtil::databasePath());
        if (token && read_token_ && *token == *read_token_) {
            reevaluate(Clock::instance().nowSeconds());
            return;
        }
        read_token_.reset();
        std::optional<Records> rows = SQLConn::monitor_device_list();
        if (!rows) {
            OSTREL_ERROR("scene monitor: the instrument list could not be read");
            return;
        }
        int k = 0;
        used_places_ = 0;
        layout_changed_ = false;
        ++generation_;
        const int64_t now = Clock::instance().nowSeconds();
        for (const Record& row : *rows) {
            const int place_k = k++;
            const std::string id = row.get("product_id").toText();
            auto it = tiles_.find(id);
            if (it != tiles_.end()) {
                MonitorTile& tile = *it->second;
                tile.seen = generation_;
                // Same values and same state: nothing to redraw.
                if (!tile.filled || !sameData(row, tile.data) ||
                    static_cast<int>(stateOf(tile.data, now)) != tile.state)
                    fill(tile, dataOf(row), now);
                place(tile, place_k);
                used_places_ = place_k + 1;
                continue;
            }
            // Every instrument with a row gets its tile, named or not: the
            // instruments report and alarm without the web service too. Only a
            // row without a product id has nothing to show; its place stays empty.
            if (id.empty()) continue;
            std::unique_ptr<MonitorTile> tile = createTile(row);
            tile->seen = generation_;
            place(*tile, place_k);
            used_places_ = place_k + 1;
            tiles_[id] = std::move(tile);
            layout_changed_ = true;
        }
        // Tiles of vanished instruments go after the refresh returns (deferred).
        for (auto it = tiles_.begin(); it != tiles_.end();) {
            if (it->second->seen == generation_) {
                ++it;
                continue;
            }
            TileBlock* block = it->second->block;
            block->forget();
            grid_->removeWidget(block);
            block->hide();
            block->deleteLater();
            it = tiles_.erase(it);
            layout_changed_ = true;
        }
        resizeInner();
        if (layout_changed_) showTilesInView();
        read_token_ = token;
    } catch (...) {
        OSTREL_LOG_CAUGHT("scene monitor refresh failed");
    }
}

std::unique_ptr<MonitorTile> Monitor::createTile(const Record& row) {
    if (!looks_measured_) measureLooks();
    auto tile = std::make_unique<MonitorTile>();
    auto* block = new TileBlock(tile.get(), inner_);
    block->setObjectName("body_list_block");
    block->setFixedSize(layout_.block_width, TILE_HEIGHT);
    // Hidden while scrolled out of view, it keeps its grid place.
    QSizePolicy policy = block->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    block->setSizePolicy(policy);
    tile->block = block;
    return device_block_model(row, std::move(tile));
}

// A hidden tile with one label of each painted kind, styled as the tiles were
// when each part was a label; the id label stays to measure each new id.
void Monitor::measureLooks() {
    looks_measured_ = true;
    probe_block_ = new QWidget(inner_);
    probe_block_->setObjectName("body_list_block");
    probe_block_->hide();
    auto label = [&](const char* objectName, const char* style) {
        auto* l = new QLabel(probe_block_);
        if (objectName) l->setObjectName(objectName);
        if (style) l->setStyleSheet(style);
        return l;
    };
    QLabel* media = label(nullptr, "font-size:16px;font-family:Arial;font-weight:bold;");
    media->setAlignment(Qt::AlignCenter);
    looks_.media = lookOf(media);
    QLabel* caption = label("data_field", nullptr);
    looks_.caption = lookOf(caption);
    for (size_t i = 0; i < 5; ++i) {
        caption->setText(QString::fromUtf8(CAPTIONS[i]));
        looks_.caption_sizes[i] = caption->sizeHint();
    }
    QLabel* value = label("data_val", nullptr);
    looks_.value = lookOf(value);
    text_colour_ = looks_.value.colour;
    QLabel* time = label(nullptr, "color:#666666;font-family:Arial;");
    looks_.time = lookOf(time);
    time->setText("0000-00-00 00:00:00");
    looks_.time_size = time->sizeHint();
    QLabel* status = label(nullptr, nullptr);
    status->setPixmap(pictures_.status_normal);
    status->ensurePolished();
    looks_.status_size = status->sizeHint();
    id_probe_ = label(nullptr, "font-size:12px;color:#666666;font-family:Arial;");
    looks_.id = lookOf(id_probe_);
    delete media;
    delete caption;
    delete value;
    delete time;
    delete status;
}

QSize Monitor::idSize(const QString& text) {
    id_probe_->setText(text);
    return id_probe_->sizeHint();
}

// Only the tiles in the scroll area's view are shown. A hidden tile still
// takes every new value, but its labels skip the repaint bookkeeping, which
// for a thousand tiles cost more than all the rest of a refresh.
void Monitor::showTilesInView() {
    if (!inner_ || !scroll_) return;
    grid_->activate();
    const QRect view(-inner_->pos(), scroll_->viewport()->size());
    for (auto& [id, tile] : tiles_) {
        const bool inView = tile->block->geometry().intersects(view);
        if (inView == tile->block->isHidden()) tile->block->setVisible(inView);
    }
}

bool Monitor::eventFilter(QObject* watched, QEvent* event) {
    if (scroll_ && watched == scroll_->viewport() && event->type() == QEvent::Resize)
        showTilesInView();
    return QObject::eventFilter(watched, event);
}

void Monitor::place(MonitorTile& tile, int k) {
    const int row = k / layout_.n;
    const int column = (k % layout_.n) * 6;
    if (tile.grid_row == row && tile.grid_column == column) return;
    if (tile.grid_row >= 0) grid_->removeWidget(tile.block);
    grid_->addWidget(tile.block, row, column, 1, 6);
    layout_changed_ = true;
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

std::unique_ptr<MonitorTile> Monitor::device_block_model(const Record& row,
                                                         std::unique_ptr<MonitorTile> tile) {
    tile->product_id = row.get("product_id").toText();
    addHeading(*tile, tile->block);
    addValueFields(*tile);
    addFooter(*tile, tile->block);
    body_block_data(*tile, row);
    return tile;
}

// The name, the status picture, the medium and the tank with its bar.
void Monitor::addHeading(MonitorTile& tile, QWidget* block) {
    const int bw = layout_.block_width;
    tile.name = new QPushButton(block);
    tile.name->setStyleSheet(
        "font-weight:700;width:200px;font-size:13px!important;color:black;font-family:Microsoft "
        "YaHei;");
    tile.name->move(bw / 2 - 100, 5);

    // The three status pictures share one size: fixed once, not measured at each change.
    tile.status_part = TilePart(TilePart::Picture, nullptr);
    tile.status_part.setGeometry(QRect(QPoint(30, 30), looks_.status_size));
    tile.media_part = TilePart(TilePart::Text, &looks_.media);
    tile.media_part.setGeometry(QRect(20, 70, 50, 20));
    // The tank pictures are drawn at 200 x 200: no scaled copy per tile.
    tile.tank_part = TilePart(TilePart::Picture, nullptr);
    tile.tank_part.setGeometry(QRect(70, 30, 200, 200));
    tile.track_part = TilePart(TilePart::Fill, nullptr);
    tile.track_part.setColour(QColor(0xe1, 0xe1, 0xe1));
    tile.bar_part = TilePart(TilePart::Fill, nullptr);
}

// The five captions with their values, and the three trend arrows.
void Monitor::addValueFields(MonitorTile& tile) {
    static const QString captionName = QStringLiteral("data_field");
    static const QString valueName = QStringLiteral("data_val");
    for (size_t i = 0; i < 5; ++i) {
        TilePart& caption = tile.caption_parts[i];
        caption = TilePart(TilePart::Text, &looks_.caption, captionName);
        caption.setText(QString::fromUtf8(CAPTIONS[i]));
        caption.setGeometry(
            QRect(QPoint(layout_.left_width, CAPTION_Y[i]), looks_.caption_sizes[i]));
        TilePart& value = tile.value_parts[i];
        value = TilePart(TilePart::Text, &looks_.value, valueName);
        value.setGeometry(QRect(layout_.left_width_val, CAPTION_Y[i], 80, 20));
    }
    for (size_t i = 0; i < 3; ++i) {
        tile.trend_parts[i] = TilePart(TilePart::Picture, nullptr);
        tile.trend_parts[i].setGeometry(QRect(layout_.left_width_val + 60, TREND_Y[i], 20, 20));
    }
}

// The signal, the product id, the time and the history button.
void Monitor::addFooter(MonitorTile& tile, QWidget* block) {
    const int bw = layout_.block_width;
    tile.signal_icon_part = TilePart(TilePart::Picture, nullptr);
    tile.signal_icon_part.setGeometry(QRect(10, 240, 16, 16));
    tile.signal_icon_part.setPicture(&pictures_.signal);

    tile.signal = new QPushButton(block);
    tile.signal->setStyleSheet(
        "border:none;width:30px;color:#666666;font-family:Arial;font-size:14px;text-align:left;");
    tile.signal->move(30, 233);
    fitFor(tile.signal, "-0000");
    tile.signal->setAccessibleName(QString::fromUtf8("信号"));

    tile.id_part = TilePart(TilePart::Text, &looks_.id);
    tile.id_part.setGeometry(QRect(QPoint(70, 240), idSize(QString())));
    tile.time_part = TilePart(TilePart::Text, &looks_.time);
    tile.time_part.setGeometry(QRect(QPoint(200, 240), looks_.time_size));

    tile.history = new QPushButton(block);
    tile.history->setIcon(QIcon(pictures_.history));
    tile.history->setCursor(Qt::PointingHandCursor);
    fit(tile.history);
    tile.history->move(bw - 50, 230);
    const QString id = QString::fromStdString(tile.product_id);
    connect(tile.history, &QPushButton::clicked, this, [this, id] { open_page("history", id); });
}

void Monitor::body_block_data(MonitorTile& tile, const Record& row) {
    fill(tile, dataOf(row), Clock::instance().nowSeconds());
}

void Monitor::fill(MonitorTile& tile, const Data& d, int64_t nowSeconds) {
    try {
        const State state = stateOf(d, nowSeconds);
        const bool fresh = !tile.filled;
        const bool stateChanged = fresh || static_cast<int>(state) != tile.state;
        const Changes changed{tile, d, fresh};
        if (!stateChanged) {
            bool any = false;
            for (int c = 0; c < C_COUNT && !any; ++c) any = changed(c);
            if (!any) return;  // nothing to redraw: same values, same state
        }
        if (stateChanged || changed(C_PERCENT_STATUS) || changed(C_PRESSURE_STATUS) ||
            changed(C_TEMPERATURE_STATUS))
            paintState(tile, d, state);
        fillTexts(tile, d, fresh);
        tile.data = d;
        tile.filled = true;
        tile.state = static_cast<int>(state);
    } catch (...) {
        // The fields not yet drawn keep their text; the next refresh redraws the whole tile.
        tile.filled = false;
        OSTREL_LOG_CAUGHT("scene monitor tile " + tile.product_id + " could not be filled");
    }
}

// The colours and pictures that follow the tile's state and its three statuses.
void Monitor::paintState(MonitorTile& tile, const Data& d, State state) {
    const Value& percentStatus = d[C_PERCENT_STATUS];
    const Value& pressureStatus = d[C_PRESSURE_STATUS];
    const Value& temperatureStatus = d[C_TEMPERATURE_STATUS];
    const bool offline = state == State::Offline;
    const bool alarm = state == State::Alarm;
    const bool levelRed = alarm && Main::is_abnormal(percentStatus);
    const bool pressureRed = alarm && Main::is_abnormal(pressureStatus);
    const bool temperatureRed = alarm && Main::is_temperature_abnormal(temperatureStatus);

    switch (state) {
        case State::Offline:
            setPicture(tile, tile.status_part, tile.status_picture, "status_out.png",
                       pictures_.status_out);
            break;
        case State::Alarm:
            setPicture(tile, tile.status_part, tile.status_picture, "status_alarm.png",
                       pictures_.status_alarm);
            break;
        case State::Normal:
            setPicture(tile, tile.status_part, tile.status_picture, "status_normal.png",
                       pictures_.status_normal);
            break;
    }
    setTone(tile, tile.bar_part, tile.bar_tone,
            offline    ? MonitorTile::BarOffline
            : levelRed ? MonitorTile::BarAlarm
                       : MonitorTile::BarNormal,
            QColor());
    // An offline tile greys its values: they are the last known, not live.
    const QColor black(Qt::black);
    auto value = [&](int i, bool red, const QColor& plain) {
        setTone(tile, tile.value_parts[static_cast<size_t>(i)],
                tile.value_tones[static_cast<size_t>(i)],
                offline ? MonitorTile::Grey
                : red   ? MonitorTile::Red
                        : MonitorTile::Plain,
                plain);
    };
    value(MonitorTile::Level, levelRed, black);
    value(MonitorTile::Pressure, pressureRed, black);
    value(MonitorTile::Temperature, temperatureRed, black);
    value(MonitorTile::Height, false, text_colour_);
    value(MonitorTile::Mass, false, text_colour_);

    const Value* statuses[3] = {&percentStatus, &pressureStatus, &temperatureStatus};
    for (size_t i = 0; i < 3; ++i) {
        const std::optional<int> s = Main::status_of(*statuses[i]);
        if (s == 1)
            setPicture(tile, tile.trend_parts[i], tile.trend_pictures[i], "alarm_down.svg",
                       pictures_.trend_down);
        else if (s == 2)
            setPicture(tile, tile.trend_parts[i], tile.trend_pictures[i], "alarm_up.svg",
                       pictures_.trend_up);
        else
            setPicture(tile, tile.trend_parts[i], tile.trend_pictures[i], "alarm_normal.svg",
                       pictures_.trend_normal);
    }
}

// The texts, the tank picture and the level bar of the columns that changed.
void Monitor::fillTexts(MonitorTile& tile, const Data& d, bool fresh) {
    const Changes changed{tile, d, fresh};
    const Value& percentStatus = d[C_PERCENT_STATUS];
    const Value& pressureStatus = d[C_PRESSURE_STATUS];
    const Value& temperatureStatus = d[C_TEMPERATURE_STATUS];
    if (changed(C_MEDIA)) setText(tile, tile.media_part, DeviceRow::media_name(d[C_MEDIA]));
    if (changed(C_UPDATE_TIME))
        setText(tile, tile.time_part, DeviceRow::time_text(d[C_UPDATE_TIME]));
    if (changed(C_SIGNAL)) setText(tile.signal, DeviceRow::text_or_dash(d[C_SIGNAL]), false);
    const QString productId = QString::fromStdString(d[C_PRODUCT_ID].toText());
    if (changed(C_DEVICE_NAME) || changed(C_PRODUCT_ID)) {
        // Without a name from the web service the product id stands in its place.
        const QString name = DeviceRow::text_or_dash(d[C_DEVICE_NAME]);
        setText(tile.name, name == "-" ? productId : name);
    }
    if (changed(C_PRODUCT_ID)) {
        const QString text = "ID: " + productId;
        setGeometry(tile, tile.id_part, QRect(tile.id_part.pos(), idSize(text)));
        setText(tile, tile.id_part, text);
    }

    if (changed(C_PERCENT) || changed(C_PERCENT_STATUS) || changed(C_VESSEL_TYPE)) {
        const QString level = Main::percent_show(d[C_PERCENT], percentStatus);
        const bool vertical = isVertical(d[C_VESSEL_TYPE]);
        if (vertical) {
            setPicture(tile, tile.tank_part, tile.tank_picture, "chuguan_blue.png",
                       pictures_.chuguan);
            setGeometry(tile, tile.track_part, QRect(149, 60, 44, 120));
        } else {
            setPicture(tile, tile.tank_part, tile.tank_picture, "woguan_blue.png",
                       pictures_.woguan);
            setGeometry(tile, tile.track_part, QRect(120, 100, 100, 55));
        }
        const Bar bar = bar_for(vertical, level);
        const QRect rect(bar.x, bar.y, bar.width, bar.height);
        setGeometry(tile, tile.bar_part, rect);
        setText(tile, tile.value_parts[MonitorTile::Level], level);
    }
    if (changed(C_LIQUID_HEIGHT))
        setText(tile, tile.value_parts[MonitorTile::Height],
                Main::liquid_height_show(d[C_LIQUID_HEIGHT]));
    if (changed(C_PRESSURE) || changed(C_PRESSURE_STATUS))
        setText(tile, tile.value_parts[MonitorTile::Pressure],
                Main::pressure_show(d[C_PRESSURE], pressureStatus));
    if (changed(C_TEMPERATURE) || changed(C_TEMPERATURE_STATUS))
        setText(tile, tile.value_parts[MonitorTile::Temperature],
                Main::temperature_show(d[C_TEMPERATURE], temperatureStatus));
    if (changed(C_QUALITY) || changed(C_PERCENT_STATUS))
        setText(tile, tile.value_parts[MonitorTile::Mass],
                Main::quality_show(d[C_QUALITY], percentStatus));
}

void Monitor::open_page(const QString& page, const QString& product_id) {
    if (page != "history") return;
    try {
        History dialog(main_, product_id);
        ModalRunner::run(dialog);
    } catch (...) {
        OSTREL_LOG_CAUGHT("device history of " + product_id.toStdString() + " could not be opened");
    }
}

}  // namespace ostrel
