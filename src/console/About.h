#pragma once
// The About dialog: version page, and the gateway page with the self-check
// and the work-mode switch, which wait on the configuration without blocking
// the window (timers).
// Threading: GUI thread only.

#include <QDialog>
#include <QString>

#include "core/AppContext.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace ostrel {

class Config;
class Main;

class About : public QDialog {
    Q_OBJECT

public:
    static constexpr int CHECK_POLL_MS = 3000;
    static constexpr int CHECK_POLLS = 4;
    static constexpr int MODE_POLL_MS = 2000;
    static constexpr int MODE_POLLS = 3;

    // Takes the configuration and the command queue from `main`, or from the
    // application context when `main` is null.
    explicit About(Main* main);
    ~About() override;

    // Tests: shorter waits between polls (the number of polls stays).
    void setPollIntervals(int checkMillis, int modeMillis);

    // The self-check button; does nothing while a check runs.
    void checkGateway();
    // The mode choice's index changed.
    void modeChanged(int index);

    // Text of a self-check result ("未知结果" and the number outside 0..4).
    static QString checkResultText(long long result);

    int rememberedMode() const { return mode_; }
    // Polls made by the running (or last) self-check and mode switch.
    int checkPollsMade() const { return check_polls_; }
    int modePollsMade() const { return mode_polls_; }
    QListWidget* pageList() const { return page_list_; }
    QStackedWidget* pages() const { return stack_; }
    QPushButton* checkButton() const { return check_button_; }
    QLabel* checkStatus() const { return check_status_; }
    QComboBox* modeChoice() const { return mode_choice_; }
    QLabel* modeStatus() const { return mode_status_; }

protected:
    // Closing ends a running self-check or mode switch.
    void done(int result) override;

private:
    void buildWindow();
    QWidget* versionPage();
    QWidget* gatewayPage();
    void checkPoll();
    void modePoll();

    Config* config_ = nullptr;
    RecordQueue* que_ = nullptr;
    QString base_dir_;
    int check_interval_ = CHECK_POLL_MS;
    int mode_interval_ = MODE_POLL_MS;
    int mode_ = 0;
    int check_polls_ = 0;
    int mode_polls_ = 0;
    QListWidget* page_list_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QPushButton* check_button_ = nullptr;
    QLabel* check_status_ = nullptr;
    QComboBox* mode_choice_ = nullptr;
    QLabel* mode_status_ = nullptr;
    QTimer* check_timer_ = nullptr;
    QTimer* mode_timer_ = nullptr;
};

}  // namespace ostrel
