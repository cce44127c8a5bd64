#pragma once
// Saves a table as a legacy Excel workbook in the desktop folder, named after
// the local time; the shared export of the console's lists. A failed export
// says so in a message box.
// Threading: GUI thread only; the producer and the cells of streamToDesktop
// run on the export's own two threads.

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "core/Value.h"
#include "export/XlsWriter.h"

class QWidget;

namespace ostrel {

class SheetExport {
public:
    // Exports of more rows than this show a progress dialog with a cancel button.
    static constexpr size_t kProgressRows = 3000;

    // Writes the header and every row to "<desktop>/<yyyyMMddHHmmss>.xls",
    // replacing a file of that name; the desktop folder is created when it is
    // missing. Returns the file name, or nothing (logged) when writing fails or
    // the operator cancels; then no file of that name is created or changed,
    // and a failure (not a cancel) is shown in a message box.
    // `produce` runs on a thread of its own,
    // announces the number of rows and hands every row to the sink as the
    // store reads it; a second thread turns the rows into their texts with
    // `cells` and writes them to the workbook (the worksheets are staged, see
    // XlsStreamWriter). The sink returns false once the operator cancelled;
    // `produce` then stops and returns, and it returns false when its rows
    // could not be read (shown as `readFailure`). Meanwhile the GUI thread
    // keeps its event loop running, with the progress dialog and its cancel
    // button above kProgressRows rows. One export at a time: a second call
    // while one runs returns nothing at once.
    using RowSink = std::function<bool(const Record& row)>;
    using Announce = std::function<void(size_t rows)>;
    using Producer = std::function<bool(const Announce& announce, const RowSink& sink)>;
    // Runs on the writing thread, after `produce` handed over the row.
    using RowCells = std::function<QStringList(const Record& row)>;
    static std::optional<QString> streamToDesktop(const QStringList& header,
                                                  const Producer& produce, const RowCells& cells,
                                                  QWidget* parent, const QString& readFailure);
    // The same with typed cells (number cells).
    using RowTypedCells = std::function<std::vector<XlsCell>(const Record& row)>;
    static std::optional<QString> streamToDesktop(const QStringList& header,
                                                  const Producer& produce,
                                                  const RowTypedCells& cells, QWidget* parent,
                                                  const QString& readFailure);
    // Longest time the GUI thread spends between two looks at the export.
    static constexpr int kPollMillis = 20;

    // The message box of a failed export: "导出失败" with the reason.
    static void showFailure(QWidget* parent, const QString& reason);

    // The file name for a moment in epoch seconds, local time.
    static QString fileName(long long epochSeconds);
};

}  // namespace ostrel
