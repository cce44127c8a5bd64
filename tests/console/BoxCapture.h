#pragma once
// Records every modal dialog the console runs through the modal runner and
// answers it at once, so page tests can check what the operator would see.
// Threading: GUI thread only.

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace ostrel::test {

struct CapturedBox {
    QString title;
    QString text;
    QStringList buttons;
    QList<QMessageBox::ButtonRole> roles;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool hasPixmap = false;
    Qt::WindowFlags flags;
    bool modal = false;
    bool messageBox = false;
};

class BoxCapture {
public:
    BoxCapture();   // installs the hook
    ~BoxCapture();  // removes it

    const std::vector<CapturedBox>& boxes() const { return boxes_; }
    QStringList texts() const;
    void clear() { boxes_.clear(); }

private:
    std::vector<CapturedBox> boxes_;
};

}  // namespace ostrel::test
