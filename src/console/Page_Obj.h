#pragma once
// The row of paging controls under the console's paged lists, and the paging
// rules that every owner applies to its signals.
// Threading: GUI thread only.

#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace ostrel {

class Page_Obj : public QWidget {
    Q_OBJECT
public:
    explicit Page_Obj(QWidget* parent = nullptr);

    // Builds the control row once; `page` is the total page count shown.
    void setPageController(int page, int is_export = 0);
    // The total page count read back from the total label (0 before the row exists).
    int showTotalPage() const;
    // Shows a new total ("共N页") for an owner that recounts its rows.
    void setTotalPage(int page);

    // Applies the paging rules to one control_signal payload. Moves curPage and
    // returns the page number to reload; returns nothing when a notice was shown,
    // the value was not a whole number (logged) or the action is not a paging one.
    std::optional<int> applyControl(const QStringList& payload, const QString& baseDir);

    // The modal notice box "提示" with the notice picture under `baseDir`.
    static void notice(QWidget* parent, const QString& baseDir, const QString& text);

    // Public so that owners read and write the current page directly.
    QLabel* curPage = nullptr;
    QLabel* totalPage = nullptr;
    QLineEdit* skipPage = nullptr;

signals:
    // [action, value]: home/pre/next/final with the current page, confirm with
    // the editor's text, export with "".
    void control_signal(const QStringList& payload);

private:
    QVBoxLayout* layout_ = nullptr;
    bool built_ = false;
};

}  // namespace ostrel
