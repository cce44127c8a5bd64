#include "console/About.h"

#include "console/Main.h"

namespace ostrel {

About::About(Main* main) : QDialog(main) {}

void About::setPollIntervals(int, int) {}
void About::checkGateway() {}
void About::modeChanged(int) {}
void About::buildWindow() {}
QWidget* About::versionPage() { return nullptr; }
QWidget* About::gatewayPage() { return nullptr; }
void About::checkPoll() {}
void About::modePoll() {}

QString About::checkResultText(long long result) {
    return QStringLiteral("未知结果") + QString::number(result);
}

}  // namespace ostrel
