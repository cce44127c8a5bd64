#pragma once
// The console's top-level window: head block, navigation bar, page stack, the
// receiver of the window messages 50075/50076 and the shared display formats.
// Threading: GUI thread only (window messages arrive through platform/WindowMessage).

#include <QIcon>
#include <QSize>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "core/AppContext.h"
#include "core/Value.h"

class QPushButton;
class QStackedWidget;
class QTimer;

namespace ostrel {

class Config;
class Monitor;
class TankList;
class AlarmHistory;
class AlarmSet;
class RecordTabs;
class Set;
class StatusStrip;
class AlarmBell;

class Main : public QWidget {
    Q_OBJECT

public:
    // Page indexes of the stack and of page_widget().
    enum Page {
        MonitorPage = 0,
        TankListPage = 1,
        AlarmHistoryPage = 2,
        AlarmSetPage = 3,
        SetPage = 4
    };
    static constexpr int PAGE_COUNT = 5;

    // Builds the window. The style sheet is required: use create() to get the
    // failure as a null result; this constructor logs it and leaves the window
    // unstyled (styled() is false).
    Main(Config& config, RecordQueue& commandQueue, QWidget* parent = nullptr);
    ~Main() override;

    // The start-up path: null (with one error-log entry) when the style sheet
    // static/qss/monitor.qss cannot be read; the window is not shown.
    static Main* create(Config& config, RecordQueue& commandQueue, QWidget* parent = nullptr);

    // What the pages share.
    QWidget* page_widget(int index) const;  // 0 monitor ... 4 set; null outside 0..4
    const QString& base_dir() const { return base_dir_; }
    int desktop_width() const { return desktop_size_.width(); }
    int desktop_height() const { return desktop_size_.height(); }
    Config& config() const { return config_; }
    RecordQueue& que() const { return que_; }
    bool styled() const { return styled_; }

    Monitor* monitor_ui() const { return monitor_ui_; }
    TankList* tank_list_ui() const { return tank_list_ui_; }
    AlarmHistory* alarm_history_ui() const { return alarm_history_ui_; }
    AlarmSet* alarm_set_ui() const { return alarm_set_ui_; }
    Set* set_ui() const { return set_ui_; }
    // The tabs on the alarm history page: the history, the alarm journal, the configuration log.
    RecordTabs* record_tabs() const { return record_tabs_; }
    QPushButton* navigation_button(int index) const;
    QStackedWidget* stack() const { return stack_; }

    // Fault codes (value shown as "-") with their labels; normal temperature statuses.
    static const std::map<int, QString>& error_code();
    static const std::set<int>& normal_code();

    // Status tests shared by every page. A status with no value (or not a
    // number) is no fault and not abnormal: there is nothing to judge.
    static std::optional<int> status_of(const Value& status);
    static bool is_fault(const Value& status);
    // Pressure and level: abnormal unless 0 or 4.
    static bool is_abnormal(const Value& status);
    // Temperature: abnormal outside normal_code.
    static bool is_temperature_abnormal(const Value& status);

    // Display formats. Values are the stored values (whole, real or numeric
    // text); "-" for a fault status, the missing value -32768 or no value. A
    // value that is not a number is logged and shown as "-".
    static QString percent_show(const Value& value, const Value& status);  // "%.2f"
    static QString quality_show(const Value& value,
                                const Value& levelStatus);                  // "%.1f", "-" below 0
    static QString pressure_show(const Value& value, const Value& status);  // "%.3f"
    static QString temperature_show(const Value& value, const Value& status);  // "%.1f"
    static QString liquid_height_show(const Value& value);                     // stored text

    // The alarm record for one alarm_status row. The words name the abnormal
    // quantities in the order pressure, level, temperature; with none abnormal
    // the text is "报警" alone and the field list is empty.
    static Record alarm_record(const std::string& productId, const Record& row);
    // One text per abnormal quantity of an alarm_status row: the value shown with
    // its unit and the limit it crossed, read from `limits` (pressure_alarm,
    // liquid_alarm, temperature_alarm as "low,high"); "压力 1.650 MPa 高于 1.600".
    static List alarm_detail(const Record& row, const Record& limits);
    // True when `productId` is one of the ","-separated parts of `openList`.
    static bool alert_is_open(const std::string& openList, const std::string& productId);

    // Navigation: switch to page i (0..4) and refresh it.
    void display(QPushButton* button, int i);
    // "about" opens the About dialog modally; other names do nothing.
    void open_page(const QString& name);

    // The window-message handler: 50075 refreshes the monitor and the tank
    // list; 50076 also checks the instrument for an alarm pop-up and returns
    // when the pop-up has closed. Other codes are left alone.
    void handle_message(int code, uint32_t deviceNumber);

    // Tests: the desktop size used by windows built afterwards (none: the screen's).
    static void overrideDesktopSize(std::optional<QSize> size);

    // Supervision: every SUPERVISE_MS the tiles and tank-list rows are judged
    // again from the values already read (no query), offline changes and the
    // gateway's delivering state are announced, the strip and the sound follow.
    static constexpr int SUPERVISE_MS = 10000;
    static constexpr int STRIP_MS = 5000;
    void supervise();
    // Reads the link state, the rowdata_send count and the tiles' states into the strip.
    void refresh_strip();
    StatusStrip* status_strip() const { return strip_; }
    AlarmBell* alarm_bell() const { return bell_; }
    QTimer* supervision_timer() const { return supervision_timer_; }
    QTimer* strip_timer() const { return strip_timer_; }
    // Whether the gateway delivered, as last announced.
    bool gateway_delivering() const { return gateway_delivering_; }

signals:
    // A tank went offline (true) or came back (false), seen by the supervision.
    void tankOfflineChanged(const QString& productId, bool offline);
    // The gateway stopped (false) or started again (true) delivering data.
    void gatewayStateChanged(bool delivering);

private:
    Main(Config& config, RecordQueue& commandQueue, QWidget* parent,
         std::optional<QString> styleSheet);

    static std::optional<QString> readStyleSheet(const QString& baseDir);
    static QSize screenSize();

    void initUI();
    void head_block();
    void navigation_block();
    void build_pages();
    void refresh_pages();
    void alarm_check(uint32_t deviceNumber);
    void update_bell();

    Config& config_;
    RecordQueue& que_;
    QString base_dir_;
    QSize desktop_size_;
    bool styled_ = false;

    QWidget* head_widget_ = nullptr;
    QWidget* navigation_widget_ = nullptr;
    QWidget* body_widget_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    std::array<QWidget*, PAGE_COUNT> pages_{};
    std::array<QPushButton*, PAGE_COUNT> buttons_{};
    std::array<QIcon, PAGE_COUNT> icons_;
    std::array<QIcon, PAGE_COUNT> icons_white_;

    // Page controllers; children of this window.
    Monitor* monitor_ui_ = nullptr;
    TankList* tank_list_ui_ = nullptr;
    AlarmHistory* alarm_history_ui_ = nullptr;
    AlarmSet* alarm_set_ui_ = nullptr;
    Set* set_ui_ = nullptr;
    RecordTabs* record_tabs_ = nullptr;

    StatusStrip* strip_ = nullptr;
    AlarmBell* bell_ = nullptr;
    QTimer* supervision_timer_ = nullptr;
    QTimer* strip_timer_ = nullptr;
    int64_t started_at_ = 0;
    bool gateway_delivering_ = true;
    bool gateway_red_ = false;
    std::map<std::string, bool> announced_offline_;
};

}  // namespace ostrel
