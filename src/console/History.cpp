#include "console/History.h"

#include "console/Page_Obj.h"

namespace ostrel {

History::History(Main* main, const QString& id) : QDialog(nullptr), product_id(id), main_(main) {}

void History::search_sub_btn() {}
void History::cancel_sub_btn() {}
void History::page_controller(const QStringList&) {}
void History::export_sub_btn() {}
void History::update_table(const Records&) {}
void History::open_success(const QString&) {}

}  // namespace ostrel
