#pragma once
// Writer of legacy Excel workbooks (BIFF8 in a compound document) holding
// plain text and number cells with the default cell format, texts in Unicode.
// Threading: one writer per thread; no shared state.

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QIODevice;

namespace ostrel {

// One cell of a row: a text (empty: a blank cell) or a number.
struct XlsCell {
    XlsCell(QString t = QString()) : text(std::move(t)) {}  // NOLINT: texts convert
    static XlsCell number(double v) {
        XlsCell c;
        c.value = v;
        return c;
    }
    QString text;
    std::optional<double> value;
};

class XlsWriter {
public:
    // Limits of the format.
    static constexpr int kMaxSheetRows = 65536;
    static constexpr int kMaxColumns = 256;
    static constexpr int kMaxTextLength = 32767;  // UTF-16 units per cell
    static constexpr int kMaxRecordData = 8224;   // bytes of one record's body

    // `header` opens every worksheet. A worksheet that is full continues on the
    // next one ("Sheet2", "Sheet3", ...), which starts with the header again.
    explicit XlsWriter(QStringList header = {});

    // One row of texts from column 0. An empty text leaves its cell blank.
    // Texts beyond kMaxTextLength are cut and columns beyond kMaxColumns are
    // dropped; both are written to the error log.
    void addRow(const QStringList& cells);
    // The same with number cells; a number that is not finite is written as text.
    void addCells(const std::vector<XlsCell>& cells);

    size_t rowCount() const { return rowEnds_.size(); }
    // Data rows that fit on one worksheet besides the header.
    int rowsPerSheet() const;
    int sheetCount() const;
    static QString sheetName(int index);  // 0 -> "Sheet1"

    // The "Workbook" stream: globals, shared strings, worksheets.
    std::string workbookStream() const;
    // The whole file; false with `error` set when writing fails.
    bool save(QIODevice& out, std::string* error = nullptr) const;

private:
    static constexpr uint32_t kBlank = 0xFFFFFFFFu;
    static constexpr uint32_t kNumber = 0x80000000u;  // flag: an index into numbers_

    uint32_t intern(const QString& text);
    uint32_t textCell(const QString& text);
    void appendCells(const QStringList& cells, std::vector<uint32_t>& out);

    QStringList header_;
    std::vector<uint32_t> headerCells_;
    std::vector<uint32_t> cells_;     // shared-string index per cell, kBlank for blank cells
    std::vector<size_t> rowEnds_;     // end of each data row in cells_
    QHash<QString, uint32_t> index_;  // text -> shared-string index
    std::vector<QString> strings_;    // shared strings in index order
    std::vector<double> numbers_;     // values of the number cells
};

}  // namespace ostrel
