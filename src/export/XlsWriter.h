#pragma once
// Writer of legacy Excel workbooks (BIFF8 in a compound document) holding
// plain text and number cells with the default cell format, texts in Unicode.
// Threading: one writer per thread; no shared state.

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QIODevice;
class QTemporaryFile;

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

// The shared strings of a workbook: each distinct text once, in the order of
// first use; a text's index never changes once given. An open-addressing table
// of indexes keeps the lookups of a long export within a few cache lines.
class XlsStrings {
public:
    static constexpr uint32_t kBlank = 0xFFFFFFFFu;
    // The index of a cell's text, kBlank for an empty one. A text beyond the
    // format's limit is cut (logged).
    uint32_t cell(const QString& text);
    const std::vector<QString>& texts() const { return strings_; }

private:
    uint32_t intern(const QString& text);
    void grow();

    // Per slot: (index + 1) << 32 | the text's hash, 0 for none, so a probe
    // reads nothing else until the hashes agree.
    std::vector<uint64_t> slots_;
    std::vector<QString> strings_;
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

    void appendCells(const QStringList& cells, std::vector<uint32_t>& out);

    QStringList header_;
    std::vector<uint32_t> headerCells_;
    std::vector<uint32_t> cells_;  // shared-string index per cell, kBlank for blank cells
    std::vector<size_t> rowEnds_;  // end of each data row in cells_
    XlsStrings table_;
    std::vector<double> numbers_;  // values of the number cells
};

// The same workbook, byte for byte, written while the rows come: each row's
// cells go to a temporary file at once as their records (a text's shared-string
// index is fixed when it is first seen), so memory holds only the distinct texts
// and one block of 32 rows; save() writes the globals with the shared strings
// and copies the staged worksheets behind them.
// Threading: one thread at a time.
class XlsStreamWriter {
public:
    explicit XlsStreamWriter(const QStringList& header = {});
    ~XlsStreamWriter();
    XlsStreamWriter(const XlsStreamWriter&) = delete;
    XlsStreamWriter& operator=(const XlsStreamWriter&) = delete;

    // As XlsWriter::addRow and addCells; false (with the reason in error())
    // once the temporary file cannot be written, after which rows are ignored.
    bool addRow(const QStringList& cells);
    bool addCells(const std::vector<XlsCell>& cells);
    size_t rowCount() const { return rows_; }
    int sheetCount() const;
    const std::string& error() const { return error_; }

    // The whole file; false with `error` set when staging or writing failed.
    bool save(QIODevice& out, std::string* error = nullptr);

private:
    struct Cell {
        uint32_t text = XlsStrings::kBlank;
        std::optional<double> number;
    };
    struct Sheet {
        uint64_t start = 0;  // of its blocks in the staging file
        uint64_t size = 0;
        std::vector<uint64_t> dbCells;  // each block's DBCELL, from `start`
        size_t firstRow = 0, lastRow = 0, maxCols = 0;
        bool anyRow = false;
    };
    bool addPrepared();
    void beginSheet();
    void stageRow(size_t row, const std::vector<Cell>& cells);
    bool flushBlock();
    bool stage(const std::string& bytes);
    // Every worksheet into the sink: its head, its staged blocks, its trailer.
    bool writeSheets(const std::function<bool(const char*, size_t)>& sink,
                     const std::vector<uint64_t>& sheetStart);

    std::vector<Cell> headerCells_;
    std::vector<Cell> rowCells_;
    XlsStrings table_;
    uint32_t refs_ = 0;
    size_t rows_ = 0;
    std::vector<Sheet> sheets_;
    // The block being filled: its ROW records, its cell records and where each
    // row's first cell starts among them.
    size_t block_ = 0;
    std::string blockRows_, blockCells_;
    std::vector<size_t> blockFirstCells_;
    std::unique_ptr<QTemporaryFile> staging_;
    uint64_t staged_ = 0;
    std::string error_;
};

}  // namespace ostrel
