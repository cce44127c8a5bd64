#include "console/Main.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTextStream>
#include <QTimer>

#include <climits>
#include <cmath>
#include <exception>
#include <mutex>
#include <sstream>

#include "cloud/CloudStatus.h"
#include "console/About.h"
#include "console/Alarm.h"
#include "console/AlarmBell.h"
#include "console/AlarmHistory.h"
#include "console/AlarmSet.h"
#include "console/ModalRunner.h"
#include "console/Monitor.h"
#include "console/RecordTabs.h"
#include "console/Set.h"
#include "console/StatusStrip.h"
#include "console/TankList.h"
#include "core/Clock.h"
#include "core/Config.h"
#include "core/ErrorLog.h"
#include "core/ProductId.h"
#include "core/ValueText.h"
#include "core/settings.h"
#include "link/LinkState.h"
#include "platform/WindowMessage.h"
#include "store/DiskSpace.h"
#include "store/SQLConn.h"

namespace ostrel {

namespace {

constexpr int MISSING = -32768;
constexpr const char* STYLE_SHEET = "/static/qss/monitor.qss";
constexpr const char* SELECTED_STYLE = "color:white;background:#1bb8ce;";
constexpr const char* UNSELECTED_STYLE = "color:#1bb8ce;background:white;";

struct NavigationEntry {
    const char* text;
    const char* icon;  // base name under static/image; "_w" marks the white variant
};

const NavigationEntry NAVIGATION[Main::PAGE_COUNT] = {
    {"场景监测", "monitor"},   {"储罐列表", "tank_list"}, {"报警历史", "alarm_history"},
    {"报警设置", "alarm_set"}, {"仪表配置", "set"},
};

std::optional<QSize>& desktopOverride() {
    static std::optional<QSize> size;
    return size;
}

// The number a stored value holds: whole, real or numeric text. None for no
// value; `bad` is set for a value that is present but not a number.
std::optional<double> numberOf(const Value& v, bool& bad) {
    bad = false;
    if (v.isNull()) return std::nullopt;
    if (v.isNumber()) return v.asReal();
    if (v.isText()) {
        if (auto d = parseDouble(v.asText()); d && std::isfinite(*d)) return d;
    }
    bad = true;
    return std::nullopt;
}

QString fixedShow(const char* op, const Value& value, const Value& status, int places) {
    if (Main::is_fault(status)) return "-";
    bool bad = false;
    const std::optional<double> number = numberOf(value, bad);
    if (bad) {
        OSTREL_ERROR(std::string(op) + ": value \"" + value.toText() + "\" is not a number");
        return "-";
    }
    if (!number || *number == MISSING) return "-";
    return QString::fromStdString(formatFixed(*number, places));
}

}  // namespace

Main::Main(Config& config, RecordQueue& commandQueue, QWidget* parent)
    : Main(config, commandQueue, parent, std::nullopt) {}

Main::Main(Config& config, RecordQueue& commandQueue, QWidget* parent,
           std::optional<QString> styleSheet)
    : QWidget(parent),
      config_(config),
      que_(commandQueue),
      base_dir_(QString::fromStdString(AppContext::instance().baseDir)),
      desktop_size_(screenSize()) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromUtf8(settings::WINDOW_TITLE));
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    setFixedSize(desktop_size_);

    if (!styleSheet) {
        styleSheet = readStyleSheet(base_dir_);
        if (!styleSheet)
            OSTREL_ERROR("style sheet " + (base_dir_ + STYLE_SHEET).toStdString() +
                         " cannot be read");
    }
    if (styleSheet) {
        setStyleSheet(*styleSheet);
        styled_ = true;
    }

    for (int i = 0; i < PAGE_COUNT; ++i) {
        const QString stem = base_dir_ + "/static/image/" + NAVIGATION[i].icon;
        icons_[i] = QIcon(stem + ".png");
        icons_white_[i] = QIcon(stem + "_w.png");
    }
    QCoreApplication::processEvents();
    started_at_ = Clock::instance().nowSeconds();
    bell_ = new AlarmBell(config_, base_dir_.toStdString(), this);
    initUI();

    supervision_timer_ = new QTimer(this);
    supervision_timer_->setInterval(SUPERVISE_MS);
    connect(supervision_timer_, &QTimer::timeout, this, &Main::supervise);
    supervision_timer_->start();
    strip_timer_ = new QTimer(this);
    strip_timer_->setInterval(STRIP_MS);
    connect(strip_timer_, &QTimer::timeout, this, &Main::refresh_strip);
    strip_timer_->start();
    refresh_strip();

    platform::registerWindow(settings::WINDOW_TITLE, this, [this](int code, uint32_t deviceNumber) {
        handle_message(code, deviceNumber);
    });
}

Main::~Main() = default;

Main* Main::create(Config& config, RecordQueue& commandQueue, QWidget* parent) {
    const QString baseDir = QString::fromStdString(AppContext::instance().baseDir);
    std::optional<QString> sheet = readStyleSheet(baseDir);
    if (!sheet) {
        OSTREL_ERROR("style sheet " + (baseDir + STYLE_SHEET).toStdString() +
                     " cannot be read; the console cannot start");
        return nullptr;
    }
    return new Main(config, commandQueue, parent, std::move(sheet));
}

std::optional<QString> Main::readStyleSheet(const QString& baseDir) {
    QFile file(baseDir + STYLE_SHEET);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

void Main::overrideDesktopSize(std::optional<QSize> size) { desktopOverride() = size; }

QSize Main::screenSize() {
    if (desktopOverride()) return *desktopOverride();
    if (QScreen* screen = QGuiApplication::primaryScreen()) return screen->geometry().size();
    return QSize(1024, 768);
}

QWidget* Main::page_widget(int index) const {
    if (index < 0 || index >= PAGE_COUNT) return nullptr;
    return pages_[static_cast<size_t>(index)];
}

QPushButton* Main::navigation_button(int index) const {
    if (index < 0 || index >= PAGE_COUNT) return nullptr;
    return buttons_[static_cast<size_t>(index)];
}

const std::map<int, QString>& Main::error_code() {
    static const std::map<int, QString> codes = {
        {5, "E1"},    {9, "E1"},    {23, "E1"},   {3, "E2"},    {8, "E2"},    {24, "E2"},
        {21, "EH"},   {22, "EL"},   {103, "E3"},  {110, "E10"}, {111, "E11"}, {112, "E12"},
        {113, "E13"}, {114, "E14"}, {115, "E15"}, {116, "E16"}, {120, "E20"}, {121, "E21"},
        {122, "E22"}, {130, "E30"}, {131, "E31"}, {132, "E32"},
    };
    return codes;
}

const std::set<int>& Main::normal_code() {
    static const std::set<int> codes = {0, 4, 132};
    return codes;
}

std::optional<int> Main::status_of(const Value& status) {
    // Saturated: a stored number beyond int is no known code, so it must not
    // wrap onto one (4294967296 is not 0).
    auto saturated = [](double v) {
        if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
        if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
        return static_cast<int>(v);
    };
    if (status.isInt()) return saturated(static_cast<double>(status.asInt()));
    if (status.isReal() && std::isfinite(status.asReal()) &&
        std::floor(status.asReal()) == status.asReal())
        return saturated(status.asReal());
    if (status.isText()) {
        if (auto n = parseInt(status.asText())) return saturated(static_cast<double>(*n));
    }
    return std::nullopt;
}

bool Main::is_fault(const Value& status) {
    const std::optional<int> s = status_of(status);
    return s && error_code().count(*s) > 0;
}

bool Main::is_abnormal(const Value& status) {
    const std::optional<int> s = status_of(status);
    return s && *s != 0 && *s != 4;
}

bool Main::is_temperature_abnormal(const Value& status) {
    const std::optional<int> s = status_of(status);
    return s && normal_code().count(*s) == 0;
}

QString Main::percent_show(const Value& value, const Value& status) {
    return fixedShow("percent_show", value, status, 2);
}

QString Main::quality_show(const Value& value, const Value& levelStatus) {
    if (is_fault(levelStatus)) return "-";
    bool bad = false;
    const std::optional<double> number = numberOf(value, bad);
    if (bad) {
        OSTREL_ERROR("quality_show: value \"" + value.toText() + "\" is not a number");
        return "-";
    }
    if (!number || *number < 0) return "-";
    return QString::fromStdString(formatFixed(*number, 1));
}

QString Main::pressure_show(const Value& value, const Value& status) {
    return fixedShow("pressure_show", value, status, 3);
}

QString Main::temperature_show(const Value& value, const Value& status) {
    return fixedShow("temperature_show", value, status, 1);
}

QString Main::liquid_height_show(const Value& value) {
    if (value.isNull()) return "-";
    if (value.isNumber() && value.asReal() == MISSING) return "-";
    if (value.isText()) {
        const std::string& t = value.asText();
        if (t.empty()) return "-";
        const std::optional<double> n = parseDouble(t);
        if (!n || !std::isfinite(*n)) {
            OSTREL_ERROR("liquid_height_show: value \"" + t + "\" is not a number");
            return "-";
        }
        if (*n == MISSING) return "-";
    }
    if (value.isList()) {
        OSTREL_ERROR("liquid_height_show: value \"" + value.toText() + "\" is not a number");
        return "-";
    }
    return QString::fromStdString(value.toText());
}

Record Main::alarm_record(const std::string& productId, const Record& row) {
    const Value& pressure = row.get("pressure_status");
    const Value& percent = row.get("percent_status");
    const Value& temperature = row.get("temperature_status");

    std::string text;
    List fields;
    auto add = [&](const Value& status, bool abnormal, const char* low, const char* high,
                   const char* other, const char* field) {
        if (!abnormal) return;
        const int s = *status_of(status);
        text += s == 1 ? low : s == 2 ? high : other;
        fields.emplace_back(field);
    };
    add(pressure, is_abnormal(pressure), "压力低 ", "压力高 ", "压力 ", "pressure");
    add(percent, is_abnormal(percent), "液位低 ", "液位高 ", "液位 ", "percent");
    add(temperature, is_temperature_abnormal(temperature), "温度低 ", "温度高 ", "温度 ",
        "temperature");

    Record alarm;
    alarm.set("product_id", productId);
    alarm.set("alarm_message", text + "报警");
    alarm.set("device_name", row.get("device_name"));
    alarm.set("alarm_field", std::move(fields));
    alarm.set("time", row.get("update_time"));
    alarm.set("pid", productId);
    return alarm;
}

List Main::alarm_detail(const Record& row, const Record& limits) {
    List lines;
    // Part `index` (0 low, 1 high) of a stored "low,high" pair, trimmed; "-" when absent.
    auto limitPart = [&](const char* column, int index) {
        const std::string text = limits.get(column).toText();
        std::stringstream parts(text);
        std::string part;
        for (int i = 0; std::getline(parts, part, ','); ++i) {
            if (i != index) continue;
            const auto b = part.find_first_not_of(" \t");
            const auto e = part.find_last_not_of(" \t");
            if (b != std::string::npos) return part.substr(b, e - b + 1);
        }
        return std::string("-");
    };
    auto add = [&](const char* name, const QString& shown, const char* unit, const Value& status,
                   bool abnormal, const char* limitColumn) {
        if (!abnormal) return;
        const int s = *status_of(status);
        std::string line = std::string(name) + " " + shown.toStdString() + " " + unit;
        if (s == 1)
            line += " 低于 " + limitPart(limitColumn, 0);
        else if (s == 2)
            line += " 高于 " + limitPart(limitColumn, 1);
        else if (auto it = error_code().find(s); it != error_code().end())
            line += " 故障 " + it->second.toStdString();
        else
            line += " 状态 " + std::to_string(s);
        lines.emplace_back(line);
    };
    const Value& pressure = row.get("pressure_status");
    const Value& percent = row.get("percent_status");
    const Value& temperature = row.get("temperature_status");
    add("压力", pressure_show(row.get("pressure"), pressure), "MPa", pressure,
        is_abnormal(pressure), "pressure_alarm");
    add("液位", percent_show(row.get("percent"), percent), "%", percent, is_abnormal(percent),
        "liquid_alarm");
    add("温度", temperature_show(row.get("temperature"), temperature), "℃", temperature,
        is_temperature_abnormal(temperature), "temperature_alarm");
    return lines;
}

bool Main::alert_is_open(const std::string& openList, const std::string& productId) {
    std::stringstream parts(openList);
    std::string part;
    while (std::getline(parts, part, ','))
        if (part == productId) return true;
    return false;
}

void Main::initUI() {
    try {
        for (int i = 0; i < PAGE_COUNT; ++i) pages_[static_cast<size_t>(i)] = new QWidget;

        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(0);

        head_widget_ = new QWidget(this);
        head_widget_->setObjectName("head_widget");
        navigation_widget_ = new QWidget(this);
        navigation_widget_->setObjectName("navigation_widget");
        body_widget_ = new QWidget(this);
        body_widget_->setObjectName("body_widget");
        grid->addWidget(head_widget_, 0, 0, 1, 12);
        grid->addWidget(navigation_widget_, 1, 0, 1, 12);
        grid->addWidget(body_widget_, 2, 0, 10, 12);

        head_block();
        navigation_block();

        auto* body = new QGridLayout(body_widget_);
        body->setContentsMargins(10, 5, 10, 5);
        stack_ = new QStackedWidget(body_widget_);
        // The alarm history page sits under the first of its record tabs.
        record_tabs_ = new RecordTabs(this, pages_[AlarmHistoryPage]);
        for (int i = 0; i < PAGE_COUNT; ++i)
            stack_->addWidget(i == AlarmHistoryPage && record_tabs_
                                  ? record_tabs_->container()
                                  : pages_[static_cast<size_t>(i)]);
        body->addWidget(stack_, 0, 0, 12, 12);
        stack_->setCurrentIndex(MonitorPage);

        build_pages();
    } catch (...) {
        OSTREL_LOG_CAUGHT("main window layout failed");
    }
}

void Main::head_block() {
    auto* layout = new QHBoxLayout(head_widget_);
    auto* logo = new QLabel(head_widget_);
    logo->setPixmap(QPixmap(base_dir_ + "/static/image/logo.png"));
    logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo, 0);

    auto* title = new QLabel(QString::fromUtf8("Ostrel-Cloud 储罐站控监测系统"), head_widget_);
    title->setObjectName("head_title");
    title->setStyleSheet("padding-left:2px;");
    layout->addWidget(title, 30);

    // The status strip sits in the head's free space, so no page loses height.
    strip_ = new StatusStrip(head_widget_);
    layout->addWidget(strip_, 0, Qt::AlignVCenter);
    connect(strip_, &StatusStrip::openTankList, this,
            [this] { display(buttons_[TankListPage], TankListPage); });
    connect(strip_, &StatusStrip::soundToggled, this, [this](bool on) {
        bell_->setEnabled(on);
        strip_->show_sound(bell_->enabled());
    });
    strip_->show_sound(bell_->enabled());
    layout->addSpacing(30);

    auto* about = new QPushButton(head_widget_);
    about->setObjectName("head_about");
    about->setIcon(QIcon(base_dir_ + "/static/image/about.png"));
    about->setCursor(Qt::PointingHandCursor);
    layout->addWidget(about, 1);
    connect(about, &QPushButton::clicked, this, [this] { open_page("about"); });
}

void Main::navigation_block() {
    auto* layout = new QHBoxLayout(navigation_widget_);
    layout->addSpacing(150);
    for (int i = 0; i < PAGE_COUNT; ++i) {
        auto* button = new QPushButton(QString::fromUtf8(NAVIGATION[i].text), navigation_widget_);
        button->setFixedSize(120, 35);
        button->setObjectName("navigation_list");
        button->setCursor(Qt::PointingHandCursor);
        button->setIcon(i == MonitorPage ? icons_white_[static_cast<size_t>(i)]
                                         : icons_[static_cast<size_t>(i)]);
        if (i == MonitorPage) button->setStyleSheet(SELECTED_STYLE);
        layout->addWidget(button, 2);
        layout->addSpacing(150);
        buttons_[static_cast<size_t>(i)] = button;
        connect(button, &QPushButton::clicked, this, [this, button, i] { display(button, i); });
    }
}

namespace {

// Controllers may or may not take the window as their Qt parent; the window
// owns them either way.
template <typename T>
T* adopt(T* controller, QObject* owner) {
    if (!controller->parent()) controller->setParent(owner);
    return controller;
}

template <typename F>
void guarded(const char* what, F&& f) {
    try {
        f();
    } catch (...) {
        OSTREL_LOG_CAUGHT(std::string(what) + " failed");
    }
}

}  // namespace

void Main::build_pages() {
    guarded("scene monitor construction", [this] { monitor_ui_ = adopt(new Monitor(this), this); });
    guarded("alarm history construction",
            [this] { alarm_history_ui_ = adopt(new AlarmHistory(this), this); });
    guarded("tank list construction", [this] { tank_list_ui_ = adopt(new TankList(this), this); });
    guarded("alarm settings construction",
            [this] { alarm_set_ui_ = adopt(new AlarmSet(this), this); });
    guarded("instrument configuration construction",
            [this] { set_ui_ = adopt(new Set(this), this); });

    // Each page builds on its own widget; a page that fails stays empty.
    if (monitor_ui_) guarded("scene monitor build", [this] { monitor_ui_->initUI(); });
    if (tank_list_ui_) guarded("tank list build", [this] { tank_list_ui_->initUI(); });
    if (alarm_history_ui_) guarded("alarm history build", [this] { alarm_history_ui_->initUI(); });
    if (record_tabs_)
        guarded("alarm and configuration records build", [this] { record_tabs_->initUI(); });
    if (alarm_set_ui_) guarded("alarm settings build", [this] { alarm_set_ui_->initUI(); });
    if (set_ui_) guarded("instrument configuration build", [this] { set_ui_->initUI(); });
}

void Main::refresh_pages() {
    if (monitor_ui_) guarded("scene monitor refresh", [this] { monitor_ui_->update_data(); });
    if (tank_list_ui_) guarded("tank list refresh", [this] { tank_list_ui_->update_table(); });
    refresh_strip();
}

void Main::refresh_strip() {
    if (!strip_) return;
    guarded("status strip refresh", [this] {
        StatusStrip::Inputs in;
        in.link = linkStatus();
        in.now = Clock::instance().nowSeconds();
        in.startedAt = started_at_;
        in.cloud = CloudStatus::snapshot();
        in.diskFull = storeDiskFull();
        if (monitor_ui_) {
            const Monitor::Counts c = monitor_ui_->counts(in.now);
            in.normal = c.normal;
            in.alarm = c.alarm;
            in.offline = c.offline;
            in.shortestInterval = monitor_ui_->shortest_interval();
        }
        if (const std::optional<int64_t> waiting = SQLConn::waiting_relay_count())
            in.waiting = *waiting;
        const StatusStrip::View v = StatusStrip::view(in);
        strip_->show_view(v);
        gateway_red_ = v.gateway != StatusStrip::Gateway::Ok;
        update_bell();
    });
}

void Main::update_bell() {
    if (bell_) bell_->setWanted(Alarm::open_count() > 0 || gateway_red_);
}

void Main::supervise() {
    guarded("supervision", [this] {
        const int64_t now = Clock::instance().nowSeconds();
        if (monitor_ui_) monitor_ui_->reevaluate(now);
        if (tank_list_ui_) tank_list_ui_->reevaluate(now);

        // Announced once per change; a tank seen for the first time is only noted.
        if (monitor_ui_) {
            std::map<std::string, bool> seen;
            for (const auto& [id, offline] : monitor_ui_->offline_states(now)) {
                seen[id] = offline;
                auto it = announced_offline_.find(id);
                if (it != announced_offline_.end() && it->second != offline)
                    emit tankOfflineChanged(QString::fromStdString(id), offline);
            }
            announced_offline_ = std::move(seen);
        }

        refresh_strip();
        const bool delivering = !gateway_red_;
        if (delivering != gateway_delivering_) {
            gateway_delivering_ = delivering;
            emit gatewayStateChanged(delivering);
        }
    });
}

void Main::display(QPushButton* button, int i) {
    try {
        if (i < 0 || i >= PAGE_COUNT) {
            OSTREL_ERROR("display: no page " + std::to_string(i));
            return;
        }
        for (int k = 0; k < PAGE_COUNT; ++k) {
            buttons_[static_cast<size_t>(k)]->setStyleSheet(UNSELECTED_STYLE);
            buttons_[static_cast<size_t>(k)]->setIcon(icons_[static_cast<size_t>(k)]);
        }
        if (button) button->setStyleSheet(SELECTED_STYLE);
        switch (i) {
            case MonitorPage:
                if (monitor_ui_) monitor_ui_->update_data();
                break;
            case TankListPage:
                if (tank_list_ui_) tank_list_ui_->update_table();
                break;
            case AlarmHistoryPage:
                if (alarm_history_ui_) alarm_history_ui_->reset_search();
                if (record_tabs_) record_tabs_->show_tab(RecordTabs::HistoryTab);
                break;
            case AlarmSetPage:
                if (alarm_set_ui_) alarm_set_ui_->alarm_set_data();
                break;
            case SetPage:
                if (set_ui_) set_ui_->initUI();
                break;
        }
        buttons_[static_cast<size_t>(i)]->setIcon(icons_white_[static_cast<size_t>(i)]);
        stack_->setCurrentIndex(i);
    } catch (...) {
        OSTREL_LOG_CAUGHT("page switch failed");
    }
}

void Main::open_page(const QString& name) {
    if (name != "about") return;
    try {
        About about(this);
        ModalRunner::run(about);
    } catch (...) {
        OSTREL_LOG_CAUGHT("About dialog failed");
    }
}

void Main::handle_message(int code, uint32_t deviceNumber) {
    if (code != platform::WM_REFRESH && code != platform::WM_ALARM) return;
    try {
        refresh_pages();
        if (code == platform::WM_ALARM) alarm_check(deviceNumber);
    } catch (...) {
        OSTREL_LOG_CAUGHT("window message " + std::to_string(code) + " failed");
    }
}

void Main::alarm_check(uint32_t deviceNumber) {
    const std::string productId = productIdOf(deviceNumber);
    std::optional<Records> rows = SQLConn::alarm_status(productId);
    if (!rows) {
        OSTREL_ERROR("alarm message for " + productId +
                     ": the instrument's state could not be read");
        return;
    }
    if (rows->empty()) {
        OSTREL_ERROR("alarm message for " + productId +
                     ": the instrument has no realtime_data row");
        return;
    }
    Record alarm = alarm_record(productId, rows->front());
    // The limits only add detail: without them the pop-up still opens.
    Record limits;
    if (std::optional<Record> l = SQLConn::alarm_limits(productId)) limits = *l;
    alarm.set("alarm_detail", alarm_detail(rows->front(), limits));

    std::string openList;
    {
        std::lock_guard<std::recursive_mutex> lock(Config::lock());
        openList = config_.text("DATA", "alarm_alert_number").value_or("");
    }
    if (alert_is_open(openList, productId)) return;

    {
        Alarm popup(alarm, config_, que_);
        update_bell();
        ModalRunner::run(popup);
    }
    update_bell();
}

}  // namespace ostrel
