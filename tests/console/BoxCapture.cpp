#include "BoxCapture.h"

#include <QAbstractButton>
#include <QDialog>

#include "console/ModalRunner.h"

namespace ostrel::test {

BoxCapture::BoxCapture() {
    ModalRunner::setHook([this](QDialog& dialog) {
        CapturedBox box;
        box.title = dialog.windowTitle();
        box.flags = dialog.windowFlags();
        box.modal = dialog.isModal() || dialog.windowModality() != Qt::NonModal;
        if (auto* mb = qobject_cast<QMessageBox*>(&dialog)) {
            box.messageBox = true;
            box.text = mb->text();
            box.icon = mb->icon();
            box.hasPixmap = !mb->iconPixmap().isNull();
            for (QAbstractButton* b : mb->buttons()) {
                box.buttons << b->text();
                box.roles << mb->buttonRole(b);
            }
        }
        boxes_.push_back(box);
        return static_cast<int>(QDialog::Accepted);
    });
}

BoxCapture::~BoxCapture() { ModalRunner::setHook({}); }

QStringList BoxCapture::texts() const {
    QStringList out;
    for (const auto& b : boxes_) out << b.text;
    return out;
}

}  // namespace ostrel::test
