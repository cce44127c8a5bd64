#include "MessageScript.h"

#include <QAbstractButton>
#include <QDialog>

#include "console/ModalRunner.h"

namespace ostrel::test {

MessageScript::MessageScript() {
    ModalRunner::setHook([this](QDialog& d) { return answer(d); });
}

MessageScript::~MessageScript() { ModalRunner::setHook({}); }

void MessageScript::answerNext(const QString& buttonText) { answers_.push_back(buttonText); }

QStringList MessageScript::texts() const {
    QStringList out;
    for (const ShownBox& b : shown_) out << b.text;
    return out;
}

int MessageScript::answer(QDialog& dialog) {
    ShownBox seen;
    seen.title = dialog.windowTitle();
    auto* box = qobject_cast<QMessageBox*>(&dialog);
    if (!box) {
        seen.messageBox = false;
        shown_.push_back(seen);
        return QDialog::Rejected;
    }
    seen.text = box->text();
    seen.detail = box->informativeText();
    seen.icon = box->icon();
    for (QAbstractButton* b : box->buttons()) {
        seen.buttons << b->text();
        seen.roles << box->buttonRole(b);
    }
    shown_.push_back(seen);

    QString wanted = QStringLiteral("确定");
    if (!answers_.empty()) {
        wanted = answers_.front();
        answers_.pop_front();
    }
    for (QAbstractButton* b : box->buttons())
        if (!wanted.isEmpty() && b->text() == wanted) {
            b->click();
            break;
        }
    return box->result();
}

}  // namespace ostrel::test
