#pragma once
// Answers the console's modal boxes in tests: records every box shown and
// presses the button named by the next scripted answer ("确定" by default).
// Threading: GUI thread only.

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

namespace ostrel::test {

struct ShownBox {
    QString title;
    QString text;
    QString detail;                        // the informative text, if any
    QStringList buttons;                   // in the order they were added
    QList<QMessageBox::ButtonRole> roles;  // of the same buttons
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool messageBox = true;  // false for another kind of dialog
};

class MessageScript {
public:
    MessageScript();   // installs the hook
    ~MessageScript();  // removes it

    // The button text to press on the next box; "" presses nothing (closed).
    void answerNext(const QString& buttonText);

    const std::vector<ShownBox>& shown() const { return shown_; }
    QStringList texts() const;
    void clear() { shown_.clear(); }

private:
    int answer(QDialog& dialog);

    std::deque<QString> answers_;
    std::vector<ShownBox> shown_;
};

}  // namespace ostrel::test
