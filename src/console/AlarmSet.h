#pragma once
// The alarm settings page: four instruments a page, each with its alarm-limit
// editor, the buttons "确定"/"重置" and the pager.
// Threading: GUI thread only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class QVBoxLayout;
class QWidget;

namespace ostrel {

class AlarmSetItem;
class Main;
class Page_Obj;

class AlarmSet : public QObject {
    Q_OBJECT

public:
    static constexpr int PAGE_SIZE = 4;

    explicit AlarmSet(Main* main);
    // A page outside the main window (tests, tools): `page` gets the layout.
    AlarmSet(QWidget* page, int desktopWidth, const QString& baseDir, QObject* parent = nullptr);
    ~AlarmSet() override;

    // Builds the page once: items of the current page, button row, pager.
    void initUI();
    // Rebuilds the item list of the current page from the store.
    void alarm_set_data();
    // "确定": queues every complete, ordered pair of the page.
    void alarm_set_submit();
    // "重置": reloads the page, dropping what was typed.
    void alarm_reset_button();
    // The pager's control_signal: [action, value].
    void page_controller(const QStringList& signal);

    const std::vector<AlarmSetItem*>& items() const { return items_; }
    Page_Obj* pager() const { return pager_; }
    int current_page() const { return current_page_; }

private:
    QWidget* pageWidget() const;
    void showMessage(const QString& text);

    Main* main_ = nullptr;
    QPointer<QWidget> page_;
    int desktop_width_ = 0;
    QString base_dir_;
    int current_page_ = 1;
    QString select_val_;
    std::vector<AlarmSetItem*> items_;
    QVBoxLayout* item_layout_ = nullptr;
    Page_Obj* pager_ = nullptr;
    bool built_ = false;
};

}  // namespace ostrel
