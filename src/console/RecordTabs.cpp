#include "console/RecordTabs.h"

#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "console/AlarmRecords.h"
#include "console/ConfigRecords.h"
#include "console/Main.h"
#include "console/Monitor.h"
#include "core/Clock.h"
#include "core/ErrorLog.h"
#include "link/LinkState.h"
#include "store/AlarmJournal.h"

namespace ostrel {

RecordTabs::RecordTabs(Main* main, QWidget* historyPage) : QObject(main), main_(main) {
    container_ = new QWidget;
    auto* layout = new QVBoxLayout(container_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    tabs_ = new QTabBar(container_);
    tabs_->setObjectName(QStringLiteral("record_tabs"));
    tabs_->addTab(QStringLiteral("报警历史"));
    tabs_->addTab(QStringLiteral("报警记录"));
    tabs_->addTab(QStringLiteral("配置记录"));
    tabs_->setExpanding(false);
    tabs_->setDrawBase(false);
    tabs_->setCursor(Qt::PointingHandCursor);
    tabs_->setStyleSheet(QStringLiteral(
        "QTabBar::tab{color:#1bb8ce;background:white;border:1px solid #1bb8ce;min-width:100px;"
        "height:26px;font-size:14px;padding:0 10px;}"
        "QTabBar::tab:selected{color:white;background:#1bb8ce;}"));
    stack_ = new QStackedWidget(container_);
    stack_->addWidget(historyPage);
    auto* journalPage = new QWidget;
    auto* configPage = new QWidget;
    stack_->addWidget(journalPage);
    stack_->addWidget(configPage);
    layout->addWidget(tabs_, 0, Qt::AlignLeft);
    layout->addWidget(stack_, 1);
    journal_ = new AlarmRecords(main, journalPage);
    config_ = new ConfigRecords(main, configPage);
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) { show_tab(index); });
    connect(main, &Main::tankOfflineChanged, this, [](const QString& productId, bool offline) {
        tank_offline_changed(productId.toStdString(), offline);
    });
    connect(main, &Main::gatewayStateChanged, this,
            [](bool delivering) { gateway_state_changed(delivering); });
}

void RecordTabs::initUI() {
    reconcile();
    journal_->initUI();
    config_->initUI();
}

void RecordTabs::reconcile() {
    try {
        // The supervision announces changes only, from the states it first
        // sees; what changed while the program was not running is entered here.
        const int64_t now = Clock::instance().nowSeconds();
        if (Monitor* monitor = main_->monitor_ui())
            for (const auto& [id, offline] : monitor->offline_states(now))
                AlarmJournal::setOffline(id, offline, now);
        // A lost gateway is announced by the first supervision; an open port
        // ends a loss that the last run left open.
        if (linkStatus().portOpen) AlarmJournal::setGatewayLost(false, now);
    } catch (...) {
        OSTREL_LOG_CAUGHT("alarm journal: the start-up states could not be entered");
    }
}

void RecordTabs::show_tab(int index) {
    try {
        if (index < HistoryTab || index > ConfigTab) return;
        if (tabs_->currentIndex() != index) {
            tabs_->setCurrentIndex(index);  // comes back here through currentChanged
            return;
        }
        if (index == JournalTab) {
            journal_->reload_tanks();
            journal_->search_sub_btn();
        } else if (index == ConfigTab) {
            config_->reload_tanks();
            config_->search_sub_btn();
        }
        stack_->setCurrentIndex(index);
    } catch (...) {
        OSTREL_LOG_CAUGHT("record tab switch failed");
    }
}

void RecordTabs::tank_offline_changed(const std::string& productId, bool offline) {
    AlarmJournal::setOffline(productId, offline, Clock::instance().nowSeconds());
}

void RecordTabs::gateway_state_changed(bool delivering) {
    AlarmJournal::setGatewayLost(!delivering, Clock::instance().nowSeconds());
}

}  // namespace ostrel
