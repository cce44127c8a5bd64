#pragma once
// Pieces that the alarm history page and the device history dialog share:
// date-time editors, buttons, table look, the export header and the success box.
// Threading: GUI thread only.

#include <QString>
#include <QStringList>

class QBoxLayout;
class QDateTimeEdit;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

namespace ostrel {

class HistoryParts {
public:
    // "yyyy-MM-dd HH:mm:ss", the editors' and the page queries' time format.
    static const QString& timeFormat();
    // The eight export columns (the alarm history table's headers).
    static const QStringList& exportHeader();
    // The export success text for a file name.
    static QString successText(const QString& fileName);

    // A date-time editor with calendar pop-up, object name select_date.
    static QDateTimeEdit* dateEdit(QWidget* parent);
    // Start editor: now moved back one calendar month; end editor: now.
    static void resetRange(QDateTimeEdit* start, QDateTimeEdit* end);
    // Adds "start -- end" editors (stretch 1 each, range reset) to a search bar.
    static void addDateRange(QBoxLayout* bar, QWidget* parent, QDateTimeEdit** start,
                             QDateTimeEdit** end);
    // A 100 px search-bar button in the accent style.
    static QPushButton* button(const QString& text, QWidget* parent);
    // Header sections with the shared border and height.
    static void styleHeader(QTableWidget* table);
    // A centred, read-only cell.
    static QTableWidgetItem* cell(const QString& text);

    // The modal success box "消息" with success.png, on top, close button only.
    static void openSuccess(QWidget* parent, const QString& baseDir, const QString& message);
};

}  // namespace ostrel
