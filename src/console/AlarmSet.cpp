#include "console/AlarmSet.h"

#include <QVBoxLayout>
#include <QWidget>

#include "console/AlarmSetItem.h"

namespace ostrel {

AlarmSet::AlarmSet(Main* main) : main_(main) {}

AlarmSet::AlarmSet(QWidget* page, int desktopWidth, const QString& baseDir, QObject* parent)
    : QObject(parent), page_(page), desktop_width_(desktopWidth), base_dir_(baseDir) {}

AlarmSet::~AlarmSet() = default;

QWidget* AlarmSet::pageWidget() const { return page_; }

void AlarmSet::initUI() {}
void AlarmSet::alarm_set_data() {}
void AlarmSet::alarm_set_submit() {}
void AlarmSet::alarm_reset_button() { alarm_set_data(); }
void AlarmSet::page_controller(const QStringList&) {}
void AlarmSet::showMessage(const QString&) {}

}  // namespace ostrel
