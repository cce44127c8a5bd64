#include "console/AlarmHistory.h"

#include "console/Page_Obj.h"

namespace ostrel {

AlarmHistory::AlarmHistory(Main* main) : main_(main) {}

void AlarmHistory::initUI() {}
void AlarmHistory::search_sub_btn() {}
void AlarmHistory::cancel_sub_btn() {}
void AlarmHistory::reset_search() {}
void AlarmHistory::page_controller(const QStringList&) {}
void AlarmHistory::export_data_btn() {}
bool AlarmHistory::export_data(const QString&, const QString&, const QString&) { return false; }
void AlarmHistory::update_table(const Record&) {}
void AlarmHistory::open_success(const QString&) {}

}  // namespace ostrel
