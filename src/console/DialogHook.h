#pragma once
// The one seam through which the console runs its modal dialogs and message
// boxes, so that tests can answer them without a person at the screen.
// Threading: GUI thread only.

#include <functional>

class QDialog;

namespace ostrel::DialogHook {

// Receives the fully built dialog instead of its modal loop and returns the
// dialog's result code (QDialog::Accepted, a QMessageBox button role, ...).
using Handler = std::function<int(QDialog* dialog)>;

// Runs `dialog` modally, or hands it to the installed handler.
int exec(QDialog* dialog);

// Installs a handler (tests only); an empty handler restores the modal loop.
// Returns the handler that was installed before.
Handler install(Handler handler);

}  // namespace ostrel::DialogHook
