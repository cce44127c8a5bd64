#include "console/DialogHook.h"

#include <QDialog>

namespace ostrel::DialogHook {

namespace {
Handler& current() {
    static Handler handler;
    return handler;
}
}  // namespace

int exec(QDialog* dialog) {
    if (!dialog) return QDialog::Rejected;
    // Copied so that a handler may replace itself while it runs.
    Handler handler = current();
    if (handler) return handler(dialog);
    return dialog->exec();
}

Handler install(Handler handler) {
    Handler previous = std::move(current());
    current() = std::move(handler);
    return previous;
}

}  // namespace ostrel::DialogHook
