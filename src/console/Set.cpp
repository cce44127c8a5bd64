#include "console/Set.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QTableWidget>
#include <QVariant>

#include "console/sysSwitchCheckbox.h"

namespace ostrel {

Set::Set(Main* main) : main_(main) {}

Set::Set(QWidget* page, int desktopWidth, const QString& baseDir, QObject* parent)
    : QObject(parent), page_(page), desktop_width_(desktopWidth), base_dir_(baseDir) {}

Set::~Set() = default;

QWidget* Set::pageWidget() const { return page_; }

void Set::initUI() {}
void Set::deviceNameclicked(QListWidgetItem*) {}
void Set::initTableWidgetData(const std::string&) {}
void Set::on_okClicked(QWidget*, const QString&, const QString&) {}
void Set::on_cancelClicked(const QString&) {}
void Set::clearTable() {}

std::string Set::shownProductId() const {
    return table_ ? table_->property("product_id").toString().toStdString() : std::string();
}

}  // namespace ostrel
