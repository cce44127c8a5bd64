#pragma once
// Writer of legacy Excel workbooks (BIFF8 in a compound document) holding
// plain text and number cells with the default cell format, texts in Unicode.
// Threading: one writer per thread; no shared state.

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
// first use; a text's index never changes once given. The texts lie end to
// end in one buffer, found through an open-addressing table of hashes that
// also says where each text lies, so a lookup reads one slot and, when the
// hashes agree, the text itself.
class XlsStrings {
public:
    static constexpr uint32_t kBlank = 0xFFFFFFFFu;
    // The index of a cell's text, kBlank for an empty one. A text beyond the
    // format's limit is cut (logged).
    uint32_t cell(const QString& text) {
        return cell(reinterpret_cast<const char16_t*>(text.constData()),
                    static_cast<size_t>(text.size()));
    }
    uint32_t cell(const char16_t* text, size_t size) {
        uint32_t id = kBlank;
        cells(&text, &size, 1, &id);
        return id;
    }
    // The indexes of `count` texts (at most XlsWriter::kMaxColumns: one row),
    // as cell() gives them one after the other; their lookups overlap, so one
    // text's wait for memory is the others' too.
    void cells(const char16_t* const* texts, const size_t* sizes, size_t count, uint32_t* ids);

    size_t size() const { return starts_.size(); }
    const char16_t* text(size_t i) const { return units_.data() + starts_[i]; }
    size_t textSize(size_t i) const {
        return (i + 1 < starts_.size() ? starts_[i + 1] : units_.size()) - starts_[i];
    }

private:
    struct Slot {
        uint32_t hash = 0;
        uint32_t id = 0;     // index + 1; 0 for an empty slot
        uint64_t where = 0;  // offset in units_ << 16 | size
    };
    uint32_t find(const char16_t* text, size_t size, uint32_t hash);
    void grow();

    std::vector<Slot> slots_;
    std::vector<char16_t> units_;  // every text, end to end
    std::vector<size_t> starts_;   // where each text begins in units_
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
    // A number's cell code (a text one when it is not finite).
    uint32_t numberCode(double value);

    QStringList header_;
    std::vector<uint32_t> headerCells_;
    std::vector<uint32_t> cells_;  // shared-string index per cell, kBlank for blank cells
    std::vector<size_t> rowEnds_;  // end of each data row in cells_
    XlsStrings table_;
    std::vector<double> numbers_;  // values of the number cells
};

// The same workbook, byte for byte, written while the rows come: each row's
// cells become their records at once (a text's shared-string index is fixed
// when it is first seen), so memory holds only the distinct texts and the
// staged worksheets, the first `memoryBudget` bytes of them in memory and the
// rest in a temporary file; save() writes the globals with the shared strings
// and copies the staged worksheets behind them.
// Threading: one thread at a time.
class XlsStreamWriter {
public:
    // Staged worksheet bytes kept in memory before a temporary file takes the rest.
    static constexpr size_t kStagingMemory = size_t{64} << 20;

    explicit XlsStreamWriter(const QStringList& header = {}, size_t memoryBudget = kStagingMemory);
    ~XlsStreamWriter();
    XlsStreamWriter(const XlsStreamWriter&) = delete;
    XlsStreamWriter& operator=(const XlsStreamWriter&) = delete;

    // As XlsWriter::addRow and addCells; false (with the reason in
    // error()) once the temporary file cannot be written, after which rows are
    // ignored.
    bool addRow(const QStringList& cells);
    bool addCells(const std::vector<XlsCell>& cells);
    size_t rowCount() const { return rows_; }
    int sheetCount() const;
    const std::string& error() const { return error_; }
    // Staged bytes that went to the temporary file.
    uint64_t spilledBytes() const { return staged_ - inMemory_; }

    // The whole file; false with `error` set when staging or writing failed.
    bool save(QIODevice& out, std::string* error = nullptr);

private:
    static constexpr size_t kChunk = size_t{1} << 20;
    struct Sheet {
        uint64_t start = 0;  // of its blocks in the staged bytes
        uint64_t size = 0;
        std::vector<uint64_t> dbCells;  // each block's DBCELL, from `start`
        size_t firstRow = 0, lastRow = 0, maxCols = 0;
        bool anyRow = false;
    };
    uint32_t numberCode(double value);
    bool addPrepared();
    void beginSheet();
    void stageRow(size_t row, const uint32_t* codes, size_t count, const double* numbers);
    bool flushBlock();
    bool stage(const char* data, size_t size);
    bool spill();
    bool copyStaged(uint64_t start, uint64_t size,
                    const std::function<bool(const char*, size_t)>& sink);
    // Every worksheet into the sink: its head, its staged blocks, its trailer.
    bool writeSheets(const std::function<bool(const char*, size_t)>& sink,
                     const std::vector<uint64_t>& sheetStart);

    std::vector<uint32_t> headerCodes_;
    // The row being added: a code per cell (see XlsWriter) and its numbers.
    std::vector<uint32_t> rowCodes_;
    std::vector<double> rowNumbers_;
    XlsStrings table_;
    uint32_t refs_ = 0;
    size_t rows_ = 0;
    std::vector<Sheet> sheets_;
    // The block being filled: its ROW records, its cell records and where each
    // row's first cell starts among them.
    size_t block_ = 0;
    std::string blockRows_, blockCells_, dbCell_;
    std::vector<size_t> blockFirstCells_;
    // Staged bytes: the first ones in chunks of memory, the rest in the file.
    size_t memoryChunks_;
    std::vector<std::unique_ptr<char[]>> chunks_;
    uint64_t inMemory_ = 0;
    std::unique_ptr<char[]> spillBuffer_;
    size_t spillUsed_ = 0;
    std::unique_ptr<QTemporaryFile> staging_;
    uint64_t staged_ = 0;
    std::string error_;
};

}  // namespace ostrel
