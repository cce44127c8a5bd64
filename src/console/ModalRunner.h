#pragma once
// Runs modal dialogs and message boxes, with a hook that lets tests answer them.
// Threading: GUI thread only.

#include <functional>

class QDialog;

namespace ostrel {

class ModalRunner {
public:
    // Answers a dialog instead of running its event loop; returns the result
    // exec() would have returned. Tests only.
    using Hook = std::function<int(QDialog& dialog)>;

    // Shows `dialog` modally and returns its result; with a hook installed the
    // hook answers it instead.
    static int run(QDialog& dialog);

    static void setHook(Hook hook);
    static bool hasHook();

private:
    static Hook& hook();
};

}  // namespace ostrel
