#pragma once
// The alarm history's navigation page with two tabs beside it: the specified
// page "报警历史" stays as it is under the first tab; "报警记录" (the alarm
// journal) and "配置记录" (the configuration log) follow. It also writes the
// offline and gateway entries of the journal from the main window's
// supervision signals (tankOfflineChanged, gatewayStateChanged).
// Threading: GUI thread only.

#include <QObject>

#include <string>

class QStackedWidget;
class QTabBar;
class QWidget;

namespace ostrel {

class AlarmRecords;
class ConfigRecords;
class Main;

class RecordTabs : public QObject {
    Q_OBJECT
public:
    enum Tab { HistoryTab = 0, JournalTab = 1, ConfigTab = 2 };

    // `historyPage` is the page widget the alarm history fills; the returned
    // container() takes its place in the main window's stack.
    RecordTabs(Main* main, QWidget* historyPage);

    QWidget* container() const { return container_; }
    QTabBar* tab_bar() const { return tabs_; }
    AlarmRecords* alarm_records() const { return journal_; }
    ConfigRecords* config_records() const { return config_; }

    // Enters the offline states found at start-up, then builds both tabs
    // (reads their first pages).
    void initUI();
    // Offline tanks get an open offline alarm, tanks that report again lose
    // theirs; an open port ends an open gateway alarm.
    void reconcile();
    // Shows a tab; the two record tabs reread their tanks and their rows.
    void show_tab(int index);

    // Journal entries of the supervision: a tank offline or back, the gateway
    // link lost or delivering again.
    static void tank_offline_changed(const std::string& productId, bool offline);
    static void gateway_state_changed(bool delivering);

private:
    Main* main_;
    QWidget* container_ = nullptr;
    QTabBar* tabs_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    AlarmRecords* journal_ = nullptr;
    ConfigRecords* config_ = nullptr;
};

}  // namespace ostrel
