#include "console/ModalRunner.h"

#include <QDialog>

namespace ostrel {

ModalRunner::Hook& ModalRunner::hook() {
    static Hook h;
    return h;
}

int ModalRunner::run(QDialog& dialog) {
    // Copied: the hook may open a nested dialog that replaces or clears it.
    Hook h = hook();
    if (h) return h(dialog);
    return dialog.exec();
}

void ModalRunner::setHook(Hook h) { hook() = std::move(h); }

bool ModalRunner::hasHook() { return static_cast<bool>(hook()); }

}  // namespace ostrel
