#pragma once
// The alarm pop-up of one instrument: registers its product id in the
// open-alarm list when built; "关闭" and "忽略" switch the gateway's light off
// when it is the last open pop-up and take the id off the list, "忽略" also
// acknowledges the alarming quantities. Escape acts as "关闭".
// Threading: GUI thread only.

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include "core/AppContext.h"
#include "core/Value.h"

class QLabel;
class QPushButton;

namespace ostrel {

class Config;

class Alarm : public QDialog {
    Q_OBJECT

public:
    // `alarm` holds product_id, alarm_message, device_name, alarm_field (list),
    // time and pid, and optionally alarm_detail (list of texts, one per alarming
    // quantity). The caller runs the dialog modally.
    Alarm(const Record& alarm, Config& config, RecordQueue& que, QWidget* parent = nullptr);
    ~Alarm() override;

    // Pop-ups alive now; each further one is placed OFFSET px down and right of
    // the one before it, wrapping within the screen.
    static constexpr int OFFSET = 30;
    static int open_count();
    // Top-left corner of the pop-up at place `index` (0: centred).
    static QPoint place_for(int index, const QRect& screen, const QSize& size);

    // "忽略": as "关闭", then acknowledgement state 2 for the alarm's fields.
    void ok_alert(const QString& product_id);
    // "关闭": light off when this is the only open pop-up; id off the list.
    void close_alert(const QString& product_id);

    QPushButton* ignore_button() const { return ignore_; }
    QPushButton* close_button() const { return close_; }
    QLabel* message_label() const { return message_; }
    QLabel* name_label() const { return name_; }
    QLabel* time_label() const { return time_; }
    QLabel* icon_label() const { return icon_; }
    // Product id, the value that alarmed with its unit, the limit it crossed.
    QLabel* detail_label() const { return detail_; }

    // Dismissing the pop-up (Escape, the window's close) answers "关闭", so the
    // open-alarm list never keeps an id whose pop-up is gone.
    void reject() override;

private:
    bool register_alert();
    bool release_alert(const QString& product_id);
    void build();

    Record alarm_;
    Config& config_;
    RecordQueue& que_;
    QString pid_;
    QLabel* icon_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* time_ = nullptr;
    QLabel* detail_ = nullptr;
    QPushButton* ignore_ = nullptr;
    QPushButton* close_ = nullptr;
};

}  // namespace ostrel
