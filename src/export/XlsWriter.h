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

#include "core/LargeBlock.h"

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
// first use; a text's index never changes once given. The texts lie one after
// the other in chunks of memory, each behind its index and length, found
// through an open-addressing table of hashes and places: a lookup reads one
// slot and, when the hashes agree, the text itself.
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
    // The indexes of `count` texts, as cell() gives them one after the other;
    // their lookups overlap, so one text's wait for memory is the others' too.
    void cells(const char16_t* const* texts, const size_t* sizes, size_t count, uint32_t* ids);

    size_t size() const { return count_; }
    // UTF-16 units of all texts together.
    size_t units() const { return units_; }
    // Every text in index order: f(const char16_t* text, size_t size).
    template <class F>
    void forEach(F&& f) const {
        for (size_t c = 0; c < chunks_.size(); ++c) {
            const uint32_t* w = chunks_[c].as<uint32_t>();
            for (size_t at = 0; at < used_[c]; at += entryWords(w[at + 1]))
                f(reinterpret_cast<const char16_t*>(w + at + 2), static_cast<size_t>(w[at + 1]));
        }
    }

private:
    static constexpr int kChunkShift = 19;  // words of a chunk: 2 MB, a huge page
    static constexpr size_t kChunkWords = size_t{1} << kChunkShift;
    // An entry: its index, its length, its units two to a word.
    static size_t entryWords(size_t size) { return 2 + (size + 1) / 2; }
    struct Slot {
        uint32_t hash = 0;
        uint32_t place = 0;  // chunk << kChunkShift | word, plus one; 0 for an empty slot
    };
    const uint32_t* entry(uint32_t place) const {
        return chunks_[(place - 1) >> kChunkShift].as<uint32_t>() +
               ((place - 1) & (kChunkWords - 1));
    }
    uint32_t find(const char16_t* text, size_t size, uint32_t hash);
    void grow();

    Slot* slot(size_t at) { return slots_.as<Slot>() + at; }

    LargeBlock slots_;  // slotCount_ of them, all zero when empty
    size_t slotCount_ = 0;
    std::vector<uint32_t> hashes_;  // of the texts of one cells() call
    std::vector<size_t> kept_;
    std::vector<LargeBlock> chunks_;
    std::vector<size_t> used_;  // words used in each chunk
    size_t count_ = 0, units_ = 0;
};

// Rows whose texts wait for their shared-string indexes, a few dozen at a
// time, so that the table's lookups of all of them overlap (a lookup mostly
// waits for memory). The texts are copied: the caller's rows may go at once.
class XlsPendingRows {
public:
    static constexpr size_t kRows = 32;
    // The row's first `count` texts.
    void add(const QStringList& row, size_t count);
    // Rows from `rows` until there are kRows pending or `count` are taken;
    // how many were taken. The texts of later rows are on their way into the
    // cache while earlier ones are copied.
    size_t add(const QStringList* rows, size_t count);
    size_t size() const { return rowEnds_.size(); }
    bool empty() const { return rowEnds_.empty(); }
    bool full() const { return rowEnds_.size() >= kRows; }
    // The codes of every row's texts, in order, appended to `codes`, with the
    // end of each row in `codes` appended to `ends`; then nothing is pending.
    void resolve(XlsStrings& table, LargeVector<uint32_t>& codes, LargeVector<size_t>& ends);

private:
    void copy(const QStringList& row, size_t count);

    std::vector<char16_t> units_;
    std::vector<size_t> sizes_;    // per text
    std::vector<size_t> rowEnds_;  // per row, in sizes_
    std::vector<const char16_t*> texts_;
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
    // As addRow for each of `count` rows; faster than one by one when the
    // rows' texts are not in the cache.
    void addRows(const QStringList* rows, size_t count);
    // The same with number cells; a number that is not finite is written as text.
    void addCells(const std::vector<XlsCell>& cells);

    size_t rowCount() const { return rowEnds_.size() + pending_.size(); }
    // Data rows that fit on one worksheet besides the header.
    int rowsPerSheet() const;
    int sheetCount() const;
    static QString sheetName(int index);  // 0 -> "Sheet1"

    // The "Workbook" stream: globals, shared strings, worksheets.
    std::string workbookStream();
    // The whole file; false with `error` set when writing fails.
    bool save(QIODevice& out, std::string* error = nullptr);

private:
    void appendCells(const QStringList& cells, std::vector<uint32_t>& out);
    // The pending rows' texts into the table and their codes into cells_.
    void settle();
    // A number's cell code (a text one when it is not finite).
    uint32_t numberCode(double value);
    // The globals and each worksheet's place, then the stream's bytes a
    // worksheet at a time.
    struct Layout;
    void plan(Layout& layout) const;
    bool writeOut(const Layout& layout, const std::function<bool(const char*, size_t)>& sink) const;

    QStringList header_;
    std::vector<uint32_t> headerCells_;
    // A code per cell: its shared-string index, XlsStrings::kBlank for a blank
    // cell, or a flagged index into numbers_.
    LargeVector<uint32_t> cells_;
    LargeVector<size_t> rowEnds_;  // end of each data row in cells_
    XlsStrings table_;
    std::vector<double> numbers_;  // values of the number cells
    XlsPendingRows pending_;
};

// The same workbook, byte for byte, written while the rows come: each row's
// texts get their shared-string indexes at once (fixed when a text is first
// seen) and the row is staged as those indexes, 4 bytes a cell, so memory holds
// only the distinct texts and the staged rows, the first `memoryBudget` bytes
// of them in memory and the rest in a temporary file. save() writes the
// globals with the shared strings, then reads the staged rows back and writes
// their records.
// Threading: one thread at a time.
class XlsStreamWriter {
public:
    // Staged bytes kept in memory before a temporary file takes the rest.
    static constexpr size_t kStagingMemory = size_t{32} << 20;

    explicit XlsStreamWriter(const QStringList& header = {}, size_t memoryBudget = kStagingMemory);
    ~XlsStreamWriter();
    XlsStreamWriter(const XlsStreamWriter&) = delete;
    XlsStreamWriter& operator=(const XlsStreamWriter&) = delete;

    // As XlsWriter::addRow and addCells; false (with the reason in error())
    // once the temporary file cannot be written, after which rows are ignored.
    bool addRow(const QStringList& cells);
    // As addRow for each of `count` rows; faster than one by one when the
    // rows' texts are not in the cache.
    bool addRows(const QStringList* rows, size_t count);
    bool addCells(const std::vector<XlsCell>& cells);
    size_t rowCount() const { return rows_ + pending_.size(); }
    int sheetCount() const;
    const std::string& error() const { return error_; }
    // Staged bytes that went to the temporary file.
    uint64_t spilledBytes() const { return spilled_; }

    // The whole file; false with `error` set when staging or writing failed.
    bool save(QIODevice& out, std::string* error = nullptr);

private:
    static constexpr size_t kChunkBytes = LargeBlock::kHugePage;
    static constexpr size_t kChunkWords = kChunkBytes / 4;
    // Where a worksheet's records will lie, counted while its rows come.
    struct Sheet {
        uint64_t size = 0;              // of its row blocks
        std::vector<uint64_t> dbCells;  // each block's DBCELL, from the first block
        size_t firstRow = 0, lastRow = 0, maxCols = 0;
        bool anyRow = false;
    };
    // One staged row.
    struct RowWords {
        const uint32_t* codes = nullptr;
        size_t count = 0;
        const char* numbers = nullptr;
    };
    // The staged rows in order, from memory and then from the file. A block's
    // rows span two chunks at most, so two buffers take the file's chunks in turn.
    struct Reader {
        explicit Reader(XlsStreamWriter& writer) : owner(writer) {}
        XlsStreamWriter& owner;
        size_t chunk = 0, at = 0;
        const uint32_t* words = nullptr;
        LargeBlock buffers[2];
        int turn = 0;
        bool next(RowWords& row);
    };
    // Data rows that fit on one worksheet besides the header.
    size_t rowsPerSheet() const;
    uint32_t numberCode(double value);
    void settle();
    bool addPrepared();
    void beginSheet();
    void account(size_t row, const uint32_t* codes, size_t count);
    void closeBlock();
    bool newChunk();
    bool writeSpilled();
    // Every worksheet into the sink: its head, its row blocks, its trailer.
    bool writeSheets(const std::function<bool(const char*, size_t)>& sink,
                     const std::vector<uint64_t>& sheetStart);

    std::vector<uint32_t> headerCodes_;
    // The row being added: a code per cell (see XlsWriter) and its numbers.
    std::vector<uint32_t> rowCodes_;
    std::vector<double> rowNumbers_;
    XlsPendingRows pending_;
    LargeVector<uint32_t> pendingCodes_;
    LargeVector<size_t> pendingEnds_;
    XlsStrings table_;
    uint32_t refs_ = 0;
    size_t rows_ = 0;
    std::vector<Sheet> sheets_;
    // The block being counted: its row and cell records' bytes, its rows with cells.
    size_t block_ = 0, blockRecords_ = 0, blockUsed_ = 0;
    // Staged rows: chunks of words, the first ones in memory, the rest in the
    // file, each chunk's used words in used_.
    size_t memoryChunks_;
    std::vector<LargeBlock> chunks_;
    std::vector<size_t> used_;
    LargeBlock spill_;
    bool spilling_ = false;
    size_t chunksInFile_ = 0;
    uint64_t spilled_ = 0;
    std::unique_ptr<QTemporaryFile> staging_;
    std::string error_;
};

}  // namespace ostrel
