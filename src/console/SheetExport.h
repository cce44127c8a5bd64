#pragma once
// Saves a table of texts as a legacy Excel workbook in the Desktop folder,
// named after the local time; the shared export of the history pages.
// Threading: GUI thread only.

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <optional>

class QWidget;

namespace ostrel {

class SheetExport {
public:
    // Exports of more rows than this show a progress dialog with a cancel button.
    static constexpr size_t kProgressRows = 3000;

    // The cells of row i (0 <= i < rowCount).
    using RowSource = std::function<QStringList(size_t i)>;

    // Writes the header and every row to "<Desktop>/<yyyyMMddHHmmss>.xls",
    // replacing a file of that name. Returns the file name, or nothing (logged)
    // when the folder is missing, writing fails or the operator cancels; then
    // no file of that name is created or changed.
    static std::optional<QString> toDesktop(const QStringList& header, size_t rowCount,
                                            const RowSource& row, QWidget* parent);

    // The file name for a moment in epoch seconds, local time.
    static QString fileName(long long epochSeconds);
};

}  // namespace ostrel
