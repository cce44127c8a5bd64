#include "export/XlsWriter.h"

#include <QIODevice>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "core/ErrorLog.h"
#include "export/CompoundFile.h"

namespace ostrel {

namespace {

// Record types.
constexpr uint16_t kBof = 0x0809, kEof = 0x000A, kInterfaceHdr = 0x00E1, kMms = 0x00C1,
                   kInterfaceEnd = 0x00E2, kWriteAccess = 0x005C, kCodePage = 0x0042, kDsf = 0x0161,
                   kTabId = 0x013D, kWinProtect = 0x0019, kProtect = 0x0012, kPassword = 0x0013,
                   kProt4Rev = 0x01AF, kProt4RevPass = 0x01BC, kWindow1 = 0x003D, kBackup = 0x0040,
                   kHideObj = 0x008D, kDateMode = 0x0022, kPrecision = 0x000E, kRefreshAll = 0x01B7,
                   kBookBool = 0x00DA, kFont = 0x0031, kXf = 0x00E0, kStyle = 0x0293,
                   kUsesElfs = 0x0160, kBoundSheet = 0x0085, kCountry = 0x008C, kSst = 0x00FC,
                   kContinue = 0x003C, kExtSst = 0x00FF, kIndex = 0x020B,
                   kDefaultRowHeight = 0x0225, kWsBool = 0x0081, kDefColWidth = 0x0055,
                   kDimensions = 0x0200, kRow = 0x0208, kLabelSst = 0x00FD, kNumberCell = 0x0203,
                   kBlankCell = 0x0201, kDbCell = 0x00D7, kWindow2 = 0x023E;

constexpr uint16_t kDefaultXf = 15;  // the default cell format
constexpr int kRowBlock = 32;
constexpr size_t kRowRecordSize = 4 + 16;

// Record bytes; the large ones (the globals with the shared strings, a
// worksheet's megabyte) in huge pages, like the tables they come from.
using Bytes = std::basic_string<char, std::char_traits<char>, LargeAllocator<char>>;

class Out {
public:
    Bytes s;

    void u8(uint8_t v) { s.push_back(static_cast<char>(v)); }
    void u16(uint16_t v) {
        s.push_back(static_cast<char>(v & 0xFF));
        s.push_back(static_cast<char>(v >> 8));
    }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    void patch16(size_t at, uint16_t v) {
        s[at] = static_cast<char>(v & 0xFF);
        s[at + 1] = static_cast<char>(v >> 8);
    }
    void patch32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    size_t pos() const { return s.size(); }

    // A record whose body the caller appends; end() fills in the length.
    size_t begin(uint16_t type) {
        u16(type);
        u16(0);
        return s.size();
    }
    void end(size_t bodyStart) {
        patch16(bodyStart - 2, static_cast<uint16_t>(s.size() - bodyStart));
    }

    void rec16(uint16_t type, uint16_t v) {
        u16(type);
        u16(2);
        u16(v);
    }
    void empty(uint16_t type) {
        u16(type);
        u16(0);
    }
};

bool needsWide(const QString& text) {
    for (QChar c : text)
        if (c.unicode() > 0xFF) return true;
    return false;
}

void appendChars(Out& out, const QString& text, int from, int count, bool wide) {
    const QChar* p = text.constData() + from;
    for (int i = 0; i < count; ++i) {
        const uint16_t u = p[i].unicode();
        if (wide)
            out.u16(u);
        else
            out.u8(static_cast<uint8_t>(u));
    }
}

inline void put16(char* p, uint32_t v) {
    p[0] = static_cast<char>(v & 0xFF);
    p[1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(char* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

// Whether a text needs two bytes a character; otherwise it is stored compressed
// (the low byte of each character).
bool needsWide(const char16_t* p, size_t n) {
    uint32_t high = 0;
    for (size_t i = 0; i < n; ++i) high |= p[i] & 0xFF00u;
    return high != 0;
}

// `n` characters, little-endian UTF-16 or compressed, appended in one piece.
void appendUnits(Out& out, const char16_t* p, size_t n, bool wide) {
    const size_t at = out.s.size();
    out.s.resize(at + (wide ? 2 * n : n));
    char* d = &out.s[at];
    if (wide) {
        for (size_t i = 0; i < n; ++i) {
            d[2 * i] = static_cast<char>(p[i] & 0xFF);
            d[2 * i + 1] = static_cast<char>(p[i] >> 8);
        }
    } else {
        for (size_t i = 0; i < n; ++i) d[i] = static_cast<char>(p[i]);
    }
}

// ShortXLUnicodeString: 8-bit length, flags, characters.
void shortString(Out& out, const QString& text) {
    const bool wide = needsWide(text);
    out.u8(static_cast<uint8_t>(text.size()));
    out.u8(wide ? 1 : 0);
    appendChars(out, text, 0, text.size(), wide);
}

void bof(Out& out, uint16_t kind) {
    const size_t b = out.begin(kBof);
    out.u16(0x0600);  // BIFF8
    out.u16(kind);    // 0x0005 globals, 0x0010 worksheet
    out.u16(0x0DBB);  // build
    out.u16(0x07CC);  // year
    out.u32(0x00000000);
    out.u32(0x00000006);
    out.end(b);
}

void font(Out& out) {
    const size_t b = out.begin(kFont);
    out.u16(200);     // 10 pt
    out.u16(0);       // plain
    out.u16(0x7FFF);  // automatic colour
    out.u16(400);     // normal weight
    out.u16(0);       // no escapement
    out.u8(0);        // no underline
    out.u8(0);        // family
    out.u8(0);        // character set
    out.u8(0);
    shortString(out, QStringLiteral("Arial"));
    out.end(b);
}

void xf(Out& out, uint16_t fontIndex, uint16_t format, bool style, uint8_t usedAttributes) {
    const size_t b = out.begin(kXf);
    out.u16(fontIndex);
    out.u16(format);
    // Style XFs have no parent (0xFFF) and the style bit; cell XFs lock and inherit from style 0.
    out.u16(style ? 0xFFF5 : 0x0001);
    out.u8(0x20);  // general alignment, bottom
    out.u8(0);     // no rotation
    out.u8(0);     // no indent
    out.u8(usedAttributes);
    out.u32(0);       // no borders
    out.u32(0);       // border colours
    out.u16(0x20C0);  // automatic pattern colours
    out.end(b);
}

void builtInStyle(Out& out, uint16_t xfIndex, uint8_t builtIn) {
    const size_t b = out.begin(kStyle);
    out.u16(static_cast<uint16_t>(0x8000 | xfIndex));
    out.u8(builtIn);
    out.u8(0xFF);
    out.end(b);
}

// The shared-string table, SST and its CONTINUE records, written into `out`,
// with the buckets that EXTSST points at.
class SstBuilder {
public:
    explicit SstBuilder(Out& out) : out_(out) {}

    std::vector<uint32_t> bucketPos;    // stream offset of each bucket's first string
    std::vector<uint16_t> bucketInRec;  // the same, from the start of its record
    uint16_t perBucket = 8;

    void build(const XlsStrings& strings, uint32_t totalRefs) {
        const size_t unique = strings.size();
        perBucket = static_cast<uint16_t>(std::max<size_t>(8, (unique + 127) / 128));
        open(kSst);
        out_.u32(totalRefs);
        out_.u32(static_cast<uint32_t>(unique));
        used_ = 8;
        size_t i = 0;
        strings.forEach([&](const char16_t* text, size_t size) {
            add(text, static_cast<int>(size), i++ % perBucket == 0);
        });
        close();
    }

private:
    Out& out_;
    size_t recordStart_ = 0;
    int used_ = 0;

    void open(uint16_t type) {
        recordStart_ = out_.pos();
        out_.u16(type);
        out_.u16(0);
        used_ = 0;
    }
    void close() { out_.patch16(recordStart_ + 2, static_cast<uint16_t>(used_)); }
    void next() {
        close();
        open(kContinue);
    }

    void add(const char16_t* text, int n, bool bucketStart) {
        const bool wide = needsWide(text, static_cast<size_t>(n));
        const int unit = wide ? 2 : 1;
        // The header and the first character never part.
        int first = n == 0 ? 0 : unit;
        if (wide && n > 1 && isHighSurrogate(text[0])) first = 4;
        if (used_ + 3 + first > XlsWriter::kMaxRecordData) next();
        if (bucketStart) {
            bucketPos.push_back(static_cast<uint32_t>(out_.pos()));
            bucketInRec.push_back(static_cast<uint16_t>(out_.pos() - recordStart_));
        }
        if (used_ + 3 + n * unit <= XlsWriter::kMaxRecordData) {
            // The whole text in this record: its header and characters in one piece.
            const size_t at = out_.s.size();
            out_.s.resize(at + 3);
            put16(&out_.s[at], static_cast<uint32_t>(n));
            out_.s[at + 2] = static_cast<char>(wide ? 1 : 0);
            appendUnits(out_, text, static_cast<size_t>(n), wide);
            used_ += 3 + n * unit;
            return;
        }
        out_.u16(static_cast<uint16_t>(n));
        out_.u8(wide ? 1 : 0);
        used_ += 3;
        int k = 0;
        while (k < n) {
            int take = std::min((XlsWriter::kMaxRecordData - used_) / unit, n - k);
            // A surrogate pair stays in one record.
            if (take > 0 && k + take < n && isHighSurrogate(text[k + take - 1])) --take;
            if (take <= 0) {
                next();
                out_.u8(wide ? 1 : 0);  // each continuation repeats the character size
                used_ = 1;
                continue;
            }
            appendUnits(out_, text + k, static_cast<size_t>(take), wide);
            used_ += take * unit;
            k += take;
        }
    }
};

// WRITEACCESS: the writing program's name, padded to 112 bytes.
void writeAccess(Out& out) {
    const size_t b = out.begin(kWriteAccess);
    const QString user = QStringLiteral("Ostrel-Cloud");
    out.u16(static_cast<uint16_t>(user.size()));
    out.u8(0);
    appendChars(out, user, 0, user.size(), false);
    while (out.pos() - b < 112) out.u8(' ');
    out.end(b);
}

void window1(Out& out) {
    const size_t b = out.begin(kWindow1);
    out.u16(0);
    out.u16(0);
    out.u16(0x4000);
    out.u16(0x2000);
    out.u16(0x0038);  // scroll bars and sheet tabs shown
    out.u16(0);       // active sheet
    out.u16(0);       // first visible tab
    out.u16(1);       // selected sheets
    out.u16(0x0258);
    out.end(b);
}

// From the globals' BOF to BOOKBOOL: interface, code page, tab ids, protection,
// the window and the calculation settings.
void globalsHead(Out& out, int sheets) {
    bof(out, 0x0005);
    out.rec16(kInterfaceHdr, 0x04B0);
    out.rec16(kMms, 0);
    out.empty(kInterfaceEnd);
    writeAccess(out);
    out.rec16(kCodePage, 0x04B0);  // UTF-16
    out.rec16(kDsf, 0);
    {
        const size_t b = out.begin(kTabId);
        for (int i = 0; i < sheets && i < XlsWriter::kMaxRecordData / 2; ++i)
            out.u16(static_cast<uint16_t>(i + 1));
        out.end(b);
    }
    out.rec16(kWinProtect, 0);
    out.rec16(kProtect, 0);
    out.rec16(kPassword, 0);
    out.rec16(kProt4Rev, 0);
    out.rec16(kProt4RevPass, 0);
    window1(out);
    out.rec16(kBackup, 0);
    out.rec16(kHideObj, 0);
    out.rec16(kDateMode, 0);
    out.rec16(kPrecision, 1);
    out.rec16(kRefreshAll, 0);
    out.rec16(kBookBool, 0);
}

// The fonts, the cell formats and the built-in styles.
void formats(Out& out) {
    for (int i = 0; i < 4; ++i) font(out);
    // The 16 built-in XFs (15 styles, the default cell format), then the
    // number-format styles that the STYLE records name.
    xf(out, 0, 0, true, 0x00);
    for (int i = 1; i < 15; ++i) xf(out, i < 3 ? 1 : (i < 5 ? 2 : 0), 0, true, 0xF4);
    xf(out, 0, 0, false, 0x00);
    const uint16_t numberFormats[5] = {0x2B, 0x29, 0x2C, 0x2A, 0x09};
    for (uint16_t f : numberFormats) xf(out, 1, f, true, 0xF8);
    builtInStyle(out, 0x10, 3);  // Comma
    builtInStyle(out, 0x11, 6);  // Comma [0]
    builtInStyle(out, 0x12, 4);  // Currency
    builtInStyle(out, 0x13, 7);  // Currency [0]
    builtInStyle(out, 0x00, 0);  // Normal
    builtInStyle(out, 0x14, 5);  // Percent
}

// One BOUNDSHEET per sheet, its stream position left 0 at the offsets put into `sheetPosAt`.
void boundSheets(Out& out, int sheets, std::vector<size_t>& sheetPosAt) {
    for (int i = 0; i < sheets; ++i) {
        const size_t b = out.begin(kBoundSheet);
        sheetPosAt.push_back(out.pos());
        out.u32(0);  // filled in once the worksheet's place is known
        out.u8(0);   // visible
        out.u8(0);   // worksheet
        shortString(out, XlsWriter::sheetName(i));
        out.end(b);
    }
}

// SST with its CONTINUE records, then EXTSST pointing at its buckets.
void sharedStringTable(Out& out, const XlsStrings& strings, uint32_t refs) {
    SstBuilder sst(out);
    sst.build(strings, refs);
    const size_t b = out.begin(kExtSst);
    out.u16(sst.perBucket);
    for (size_t i = 0; i < sst.bucketPos.size(); ++i) {
        out.u32(sst.bucketPos[i]);
        out.u16(sst.bucketInRec[i]);
        out.u16(0);
    }
    out.end(b);
}

// The workbook globals up to their EOF, with one BOUNDSHEET per sheet whose
// stream position is left 0 at the offsets put into `sheetPosAt`.
void workbookGlobals(Out& out, int sheets, const XlsStrings& strings, uint32_t refs,
                     std::vector<size_t>& sheetPosAt) {
    globalsHead(out, sheets);
    formats(out);
    out.rec16(kUsesElfs, 0);
    boundSheets(out, sheets, sheetPosAt);
    {
        const size_t b = out.begin(kCountry);
        out.u16(1);
        out.u16(1);
        out.end(b);
    }
    sharedStringTable(out, strings, refs);
    out.empty(kEof);
}

// DEFAULTROWHEIGHT, WSBOOL, DEFCOLWIDTH and DIMENSIONS of a worksheet; the
// position of DEFCOLWIDTH, which INDEX names.
size_t sheetDefaults(Out& out, uint32_t firstRow, uint32_t lastRow, uint16_t maxCols) {
    {
        const size_t b = out.begin(kDefaultRowHeight);
        out.u16(0);
        out.u16(0x00FF);
        out.end(b);
    }
    out.rec16(kWsBool, 0x04C1);
    const size_t defColAt = out.pos();
    out.rec16(kDefColWidth, 8);
    const size_t b = out.begin(kDimensions);
    out.u32(firstRow);
    out.u32(lastRow);
    out.u16(0);
    out.u16(maxCols);
    out.u16(0);
    out.end(b);
    return defColAt;
}

// WINDOW2 and the worksheet's EOF; the first sheet is selected and shown.
void sheetTrailer(Out& out, bool firstSheet) {
    const size_t b = out.begin(kWindow2);
    out.u16(firstSheet ? 0x06B6 : 0x00B6);
    out.u16(0);
    out.u16(0);
    out.u16(0x0040);
    out.u16(0);
    out.u16(0);
    out.u16(0);
    out.u32(0);
    out.end(b);
    out.empty(kEof);
}

// Cell codes; the records are put together in place: a long export spends its
// time on the texts, not on single bytes.
constexpr uint32_t kBlankCode = XlsStrings::kBlank;
// A cell code with this bit (and not blank) is an index into the row's or
// the writer's numbers; both writers use these codes.
constexpr uint32_t kNumberFlag = 0x80000000u;

// The ROW record of row `r` with `count` cells.
void appendRowRecord(Bytes& out, size_t r, size_t count) {
    char rec[kRowRecordSize];
    put16(rec, kRow);
    put16(rec + 2, kRowRecordSize - 4);
    put16(rec + 4, static_cast<uint16_t>(r));
    put16(rec + 6, 0);
    put16(rec + 8, static_cast<uint16_t>(count));
    put16(rec + 10, 0x00FF);  // default height
    put16(rec + 12, 0);
    put16(rec + 14, 0);
    put16(rec + 16, 0x0100);
    put16(rec + 18, kDefaultXf);
    out.append(rec, sizeof rec);
}

// The cell records of row `r`. Each code is kBlankCode, kNumberFlag with the
// index of the number's eight bytes in `numbers`, or a shared-string index.
void appendCellRecords(Bytes& out, size_t r, const uint32_t* codes, size_t count,
                       const char* numbers) {
    const size_t at = out.size();
    out.resize(at + 18 * count);
    char* const start = &out[at];
    char* p = start;
    for (size_t c = 0; c < count; ++c) {
        const uint32_t id = codes[c];
        put16(p + 4, static_cast<uint16_t>(r));
        put16(p + 6, static_cast<uint16_t>(c));
        put16(p + 8, kDefaultXf);
        if (id == kBlankCode) {
            put16(p, kBlankCell);
            put16(p + 2, 6);
            p += 10;
        } else if (id & kNumberFlag) {
            uint64_t bits = 0;
            std::memcpy(&bits, numbers + 8 * size_t{id & ~kNumberFlag}, sizeof bits);
            put16(p, kNumberCell);
            put16(p + 2, 14);
            put32(p + 10, static_cast<uint32_t>(bits));
            put32(p + 14, static_cast<uint32_t>(bits >> 32));
            p += 18;
        } else {
            put16(p, kLabelSst);
            put16(p + 2, 10);
            put32(p + 10, id);
            p += 14;
        }
    }
    out.resize(at + static_cast<size_t>(p - start));
}

// The bytes of those records.
size_t cellRecordsSize(const uint32_t* codes, size_t count) {
    size_t size = 0;
    for (size_t c = 0; c < count; ++c)
        size += codes[c] == kBlankCode ? 10 : (codes[c] & kNumberFlag) ? 18 : 14;
    return size;
}

// Columns beyond the format's limit are dropped (logged).
size_t keptColumns(size_t count) {
    if (count <= static_cast<size_t>(XlsWriter::kMaxColumns)) return count;
    OSTREL_ERROR("spreadsheet row has " + std::to_string(count) + " columns; columns from " +
                 std::to_string(XlsWriter::kMaxColumns + 1) + " on are dropped");
    return XlsWriter::kMaxColumns;
}

inline uint64_t load64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline uint32_t load32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint16_t load16(const unsigned char* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Whether a stored text's `size` (at least one) units are those of `text`,
// compared a word at a time, the last word overlapping the one before.
inline bool sameUnits(const uint32_t* stored, const char16_t* text, size_t size) {
    const auto* a = reinterpret_cast<const unsigned char*>(stored);
    const auto* b = reinterpret_cast<const unsigned char*>(text);
    const size_t bytes = 2 * size;
    if (bytes >= 8) {
        for (size_t at = 0; at + 8 < bytes; at += 8)
            if (load64(a + at) != load64(b + at)) return false;
        return load64(a + bytes - 8) == load64(b + bytes - 8);
    }
    if (bytes >= 4) return load32(a) == load32(b) && load32(a + bytes - 4) == load32(b + bytes - 4);
    return load16(a) == load16(b);
}

// A 64-bit hash of a text's UTF-16 units, eight bytes at a time. The last
// bytes are read as one overlapping word: assembled byte by byte, they would
// stall on the way from the store to the load.
uint64_t textHash(const char16_t* text, size_t size) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const size_t bytes = 2 * size;
    constexpr uint64_t kMul = 0x9FB21C651E98DF25ull;
    uint64_t h = 0x9E3779B97F4A7C15ull ^ (bytes * kMul);
    const auto mix = [&h](uint64_t v) {
        h = (h ^ v) * kMul;
        h ^= h >> 29;
    };
    if (bytes >= 8) {
        const unsigned char* last = p + bytes - 8;
        for (; p < last; p += 8) mix(load64(p));
        mix(load64(last));
    } else if (bytes >= 4) {
        mix(load32(p) | uint64_t{load32(p + bytes - 4)} << 32);
    } else if (bytes) {
        mix(load16(p));
    }
    // The table indexes by the low bits: every input bit must reach them.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

}  // namespace

void XlsStrings::grow() {
    // Four times the size while it is small: a long export of distinct texts
    // moves its slots fewer times.
    const size_t size = slotCount_ == 0                  ? 1024
                        : slotCount_ < (size_t{1} << 22) ? slotCount_ * 4
                                                         : slotCount_ * 2;
    LargeBlock table(size * sizeof(Slot));
    Slot* into = table.as<Slot>();
    const size_t mask = size - 1;
    for (size_t i = 0; i < slotCount_; ++i) {
        const Slot& s = *slot(i);
        if (!s.place) continue;
        size_t at = s.hash & mask;
        while (into[at].place) at = (at + 1) & mask;
        into[at] = s;
    }
    slots_ = std::move(table);
    slotCount_ = size;
}

uint32_t XlsStrings::find(const char16_t* text, size_t size, uint32_t hash) {
    const size_t mask = slotCount_ - 1;
    size_t at = hash & mask;
    for (; slot(at)->place; at = (at + 1) & mask) {
        if (slot(at)->hash != hash) continue;
        const uint32_t* e = entry(slot(at)->place);
        if (e[1] == size && sameUnits(e + 2, text, size)) return e[0];
    }
    const size_t words = entryWords(size);
    if (chunks_.empty() || used_.back() + words > kChunkWords) {
        // Places have 32 bits: 16 GB of distinct texts, far beyond what a workbook holds.
        if (chunks_.size() >= (size_t{1} << (32 - kChunkShift)))
            throw std::length_error("too many distinct texts for one workbook");
        chunks_.emplace_back(kChunkWords * 4);
        used_.push_back(0);
    }
    uint32_t* e = chunks_.back().as<uint32_t>() + used_.back();
    const auto id = static_cast<uint32_t>(count_);
    e[0] = id;
    e[1] = static_cast<uint32_t>(size);
    e[words - 1] = 0;  // the padding unit of an odd length
    std::memcpy(e + 2, text, 2 * size);
    *slot(at) =
        Slot{hash, static_cast<uint32_t>((chunks_.size() - 1) << kChunkShift | used_.back()) + 1};
    used_.back() += words;
    ++count_;
    units_ += size;
    return id;
}

namespace {

inline void prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

}  // namespace

void XlsStrings::cells(const char16_t* const* texts, const size_t* sizes, size_t count,
                       uint32_t* ids) {
    while ((count_ + count + 1) * 2 > slotCount_) grow();
    const size_t mask = slotCount_ - 1;
    hashes_.resize(count);
    kept_.resize(count);
    // First every slot on its way into the cache, then the texts of the slots
    // that agree, then the lookups themselves.
    for (size_t c = 0; c < count; ++c) {
        size_t size = sizes[c];
        if (size > static_cast<size_t>(XlsWriter::kMaxTextLength)) {
            size_t keep = XlsWriter::kMaxTextLength;
            if (isHighSurrogate(texts[c][keep - 1])) --keep;
            OSTREL_ERROR("spreadsheet text of " + std::to_string(size) + " characters is cut to " +
                         std::to_string(keep));
            size = keep;
        }
        kept_[c] = size;
        hashes_[c] = static_cast<uint32_t>(textHash(texts[c], size));
        if (size) prefetch(slot(hashes_[c] & mask));
    }
    for (size_t c = 0; c < count; ++c) {
        const Slot& first = *slot(hashes_[c] & mask);
        if (kept_[c] && first.place && first.hash == hashes_[c]) prefetch(entry(first.place));
    }
    // A text seen before mostly sits in the first slot it hashes to.
    for (size_t c = 0; c < count; ++c) {
        const size_t size = kept_[c];
        if (!size) {
            ids[c] = kBlank;
            continue;
        }
        const Slot& first = *slot(hashes_[c] & mask);
        if (first.place && first.hash == hashes_[c]) {
            const uint32_t* e = entry(first.place);
            if (e[1] == size && sameUnits(e + 2, texts[c], size)) {
                ids[c] = e[0];
                continue;
            }
        }
        ids[c] = find(texts[c], size, hashes_[c]);
    }
}

namespace {

// The indexes of a row's first `count` texts.
void rowTexts(XlsStrings& table, const QStringList& cells, size_t count, uint32_t* ids) {
    std::vector<const char16_t*> texts(count);
    std::vector<size_t> sizes(count);
    for (size_t c = 0; c < count; ++c) {
        const QString& text = cells.at(static_cast<int>(c));
        texts[c] = reinterpret_cast<const char16_t*>(text.constData());
        sizes[c] = static_cast<size_t>(text.size());
    }
    table.cells(texts.data(), sizes.data(), count, ids);
}

}  // namespace

void XlsPendingRows::add(const QStringList& row, size_t count) {
    // The texts' headers are fetched side by side, not one after the other.
    for (size_t c = 0; c < count; ++c) prefetch(row.at(static_cast<int>(c)).constData());
    copy(row, count);
}

void XlsPendingRows::copy(const QStringList& row, size_t count) {
    for (size_t c = 0; c < count; ++c) {
        const QString& text = row.at(static_cast<int>(c));
        const auto* p = reinterpret_cast<const char16_t*>(text.constData());
        units_.insert(units_.end(), p, p + text.size());
        sizes_.push_back(static_cast<size_t>(text.size()));
    }
    rowEnds_.push_back(sizes_.size());
}

namespace {

// A prefetch needs the address of a list's or a text's data without reading
// it: the one member of a Qt 5 list and string is the pointer to their data.
// A wrong address would only make the hint useless, never a read.
static_assert(sizeof(QStringList) == sizeof(void*) && sizeof(QString) == sizeof(void*),
              "a Qt 5 list and string hold one pointer");
inline const void* dataOf(const void* object) {
    const void* d = nullptr;
    std::memcpy(&d, object, sizeof d);
    return d;
}

}  // namespace

size_t XlsPendingRows::add(const QStringList* rows, size_t count) {
    // Two steps ahead: the list of the row sixteen on, then the texts of the
    // row eight on, whose list has arrived by then.
    constexpr size_t kList = 16, kTexts = 8;
    const size_t take = std::min(count, kRows - std::min(kRows, size()));
    for (size_t r = 0; r < take; ++r) {
        if (r + kList < count) {
            // A list's pointers run past its first cache line from seven columns on.
            const auto* list = static_cast<const char*>(dataOf(&rows[r + kList]));
            prefetch(list);
            prefetch(list + 64);
        }
        if (r + kTexts < count) {
            const QStringList& next = rows[r + kTexts];
            for (const QString& text : next) prefetch(dataOf(&text));
        }
        // Its texts were fetched eight rows ago.
        copy(rows[r], keptColumns(static_cast<size_t>(rows[r].size())));
    }
    return take;
}

void XlsPendingRows::resolve(XlsStrings& table, LargeVector<uint32_t>& codes,
                             LargeVector<size_t>& ends) {
    texts_.resize(sizes_.size());
    const char16_t* p = units_.data();
    for (size_t i = 0; i < sizes_.size(); ++i) {
        texts_[i] = p;
        p += sizes_[i];
    }
    const size_t at = codes.size();
    codes.resize(at + sizes_.size());
    table.cells(texts_.data(), sizes_.data(), sizes_.size(), codes.data() + at);
    for (size_t end : rowEnds_) ends.push_back(at + end);
    units_.clear();
    sizes_.clear();
    rowEnds_.clear();
}

XlsWriter::XlsWriter(QStringList header) : header_(std::move(header)) {
    appendCells(header_, headerCells_);
}

void XlsWriter::appendCells(const QStringList& cells, std::vector<uint32_t>& out) {
    const size_t count = keptColumns(static_cast<size_t>(cells.size()));
    const size_t at = out.size();
    out.resize(at + count);
    rowTexts(table_, cells, count, out.data() + at);
}

void XlsWriter::addRow(const QStringList& cells) {
    pending_.add(cells, keptColumns(static_cast<size_t>(cells.size())));
    if (pending_.full()) settle();
}

void XlsWriter::addRows(const QStringList* rows, size_t count) {
    for (size_t at = 0; at < count;) {
        at += pending_.add(rows + at, count - at);
        if (pending_.full()) settle();
    }
}

void XlsWriter::settle() {
    if (!pending_.empty()) pending_.resolve(table_, cells_, rowEnds_);
}

uint32_t XlsWriter::numberCode(double value) {
    if (!std::isfinite(value)) return table_.cell(QString::number(value));
    numbers_.push_back(value);
    return kNumberFlag | static_cast<uint32_t>(numbers_.size() - 1);
}

void XlsWriter::addCells(const std::vector<XlsCell>& cells) {
    settle();
    const size_t count = keptColumns(cells.size());
    for (size_t c = 0; c < count; ++c) {
        const XlsCell& cell = cells[c];
        cells_.push_back(cell.value ? numberCode(*cell.value) : table_.cell(cell.text));
    }
    rowEnds_.push_back(cells_.size());
}

int XlsWriter::rowsPerSheet() const {
    return headerCells_.empty() ? kMaxSheetRows : kMaxSheetRows - 1;
}

int XlsWriter::sheetCount() const {
    const size_t per = static_cast<size_t>(rowsPerSheet());
    return std::max(1, static_cast<int>((rowCount() + per - 1) / per));
}

QString XlsWriter::sheetName(int index) {
    return QStringLiteral("Sheet") + QString::number(index + 1);
}

namespace {

// One row of a sheet: its cell codes and the numbers they point at.
struct RowRef {
    const uint32_t* cells = nullptr;
    size_t count = 0;
    const char* numbers = nullptr;
};

// The rows that hold cells, and the 32-row blocks they fall in.
struct SheetExtent {
    size_t firstRow = 0, lastRow = 0, maxCols = 0;
    std::vector<int> blocks;
};

SheetExtent extentOf(const std::vector<RowRef>& rows) {
    SheetExtent e;
    e.firstRow = rows.size();
    for (size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].count == 0) continue;
        e.firstRow = std::min(e.firstRow, r);
        e.lastRow = r + 1;
        e.maxCols = std::max(e.maxCols, rows[r].count);
        const int block = static_cast<int>(r / kRowBlock);
        if (e.blocks.empty() || e.blocks.back() != block) e.blocks.push_back(block);
    }
    if (e.lastRow == 0) e.firstRow = 0;
    return e;
}

// The rows of one sheet: the header (when there is one), then the data rows
// [from, from + perSheet) of `cells`, each ending at its `rowEnds` entry.
std::vector<RowRef> sheetRows(const std::vector<uint32_t>& headerCells,
                              const LargeVector<uint32_t>& cells,
                              const LargeVector<size_t>& rowEnds, const char* numbers, size_t from,
                              size_t perSheet) {
    std::vector<RowRef> rows;
    if (!headerCells.empty()) rows.push_back({headerCells.data(), headerCells.size(), nullptr});
    const size_t to = std::min(rowEnds.size(), from + perSheet);
    for (size_t r = from; r < to; ++r) {
        const size_t begin = r == 0 ? 0 : rowEnds[r - 1];
        rows.push_back({cells.data() + begin, rowEnds[r] - begin, numbers});
    }
    return rows;
}

constexpr size_t kSheetTrailerSize = (4 + 18) + 4;  // WINDOW2, EOF

// BOF, INDEX, DEFAULTROWHEIGHT, WSBOOL, DEFCOLWIDTH, DIMENSIONS.
size_t sheetHeaderSize(size_t blocks) { return 20 + (4 + 16 + 4 * blocks) + 8 + 6 + 6 + 18; }

// The rows [lo, hi) as one block: their ROW records, their cells and the
// DBCELL; where the DBCELL starts in `out`.
size_t encodeBlock(Bytes& out, const RowRef* rows, size_t lo, size_t hi,
                   std::vector<size_t>& firstCells) {
    const size_t rowsAt = out.size();
    for (size_t r = lo; r < hi; ++r)
        if (rows[r - lo].count != 0) appendRowRecord(out, r, rows[r - lo].count);
    firstCells.clear();
    for (size_t r = lo; r < hi; ++r) {
        const RowRef& row = rows[r - lo];
        if (row.count == 0) continue;
        firstCells.push_back(out.size());
        appendCellRecords(out, r, row.cells, row.count, row.numbers);
    }
    const size_t dbCellAt = out.size();
    char head[8];
    put16(head, kDbCell);
    put16(head + 2, static_cast<uint32_t>(4 + 2 * firstCells.size()));
    put32(head + 4, static_cast<uint32_t>(dbCellAt - rowsAt));
    out.append(head, sizeof head);
    for (size_t i = 0; i < firstCells.size(); ++i) {
        const size_t base = i == 0 ? rowsAt + kRowRecordSize : firstCells[i - 1];
        char offset[2];
        put16(offset, static_cast<uint32_t>(firstCells[i] - base));
        out.append(offset, sizeof offset);
    }
    return dbCellAt;
}

// A block's ROW and cell records' bytes, and its rows that hold cells.
struct BlockSize {
    size_t records = 0, rows = 0;
    size_t total() const { return records + 8 + 2 * rows; }  // with the DBCELL
};

std::vector<BlockSize> blockSizes(const std::vector<RowRef>& rows, const SheetExtent& extent) {
    std::vector<BlockSize> sizes;
    for (int block : extent.blocks) {
        const size_t lo = static_cast<size_t>(block) * kRowBlock;
        const size_t hi = std::min(rows.size(), lo + kRowBlock);
        BlockSize size;
        for (size_t r = lo; r < hi; ++r) {
            if (rows[r].count == 0) continue;
            ++size.rows;
            size.records += kRowRecordSize + cellRecordsSize(rows[r].cells, rows[r].count);
        }
        sizes.push_back(size);
    }
    return sizes;
}

// The bytes worksheet() writes.
size_t worksheetSize(const std::vector<BlockSize>& blocks) {
    size_t size = sheetHeaderSize(blocks.size()) + kSheetTrailerSize;
    for (const BlockSize& b : blocks) size += b.total();
    return size;
}

// One worksheet from its BOF to its EOF into the sink, for the stream offset
// `base` of its first byte, through `buffer` a megabyte at a time.
// A worksheet's records before its row blocks: BOF, INDEX (with the DBCELL
// positions: `dbCells` from the first block on, the sheet starting at `at` in
// the stream) and the defaults.
Bytes sheetHead(uint32_t firstRow, uint32_t lastRow, uint16_t maxCols,
                const std::vector<uint64_t>& dbCells, uint64_t at) {
    const size_t blocks = dbCells.size();
    Out h;
    bof(h, 0x0010);
    const size_t indexBody = h.begin(kIndex);
    h.u32(0);
    h.u32(firstRow);
    h.u32(lastRow);
    h.u32(static_cast<uint32_t>(at + 20 + (4 + 16 + 4 * blocks) + 8 + 6));
    const uint64_t blocksAt = at + sheetHeaderSize(blocks);
    for (uint64_t d : dbCells) h.u32(static_cast<uint32_t>(blocksAt + d));
    h.end(indexBody);
    sheetDefaults(h, firstRow, lastRow, maxCols);
    return std::move(h.s);
}

// A worksheet's rows and where their records go: planned once, for its size
// in the stream and for its bytes.
struct SheetPlan {
    std::vector<RowRef> rows;
    SheetExtent extent;
    std::vector<BlockSize> sizes;
};

SheetPlan planSheet(std::vector<RowRef> rows) {
    SheetPlan plan;
    plan.rows = std::move(rows);
    plan.extent = extentOf(plan.rows);
    plan.sizes = blockSizes(plan.rows, plan.extent);
    return plan;
}

bool worksheet(const SheetPlan& sheet, bool firstSheet, uint64_t base, Bytes& buffer,
               const std::function<bool(const char*, size_t)>& sink) {
    const std::vector<RowRef>& rows = sheet.rows;
    const SheetExtent& extent = sheet.extent;
    std::vector<uint64_t> dbCells;
    uint64_t at = 0;
    for (const BlockSize& b : sheet.sizes) {
        dbCells.push_back(at + b.records);
        at += b.total();
    }
    buffer =
        sheetHead(static_cast<uint32_t>(extent.firstRow), static_cast<uint32_t>(extent.lastRow),
                  static_cast<uint16_t>(extent.maxCols), dbCells, base);
    std::vector<size_t> firstCells;
    for (int block : extent.blocks) {
        const size_t lo = static_cast<size_t>(block) * kRowBlock;
        encodeBlock(buffer, rows.data() + lo, lo, std::min(rows.size(), lo + kRowBlock),
                    firstCells);
        if (buffer.size() >= (size_t{1} << 20)) {
            if (!sink(buffer.data(), buffer.size())) return false;
            buffer.clear();
        }
    }
    Out trailer;
    sheetTrailer(trailer, firstSheet);
    buffer += trailer.s;
    return sink(buffer.data(), buffer.size());
}

// What the globals take: the records around the strings, and the strings with
// a CONTINUE header every 8224 bytes.
size_t globalsSizeHint(const XlsStrings& strings, int sheets) {
    const size_t sst = 3 * strings.size() + 2 * strings.units();
    return 4096 + 32 * static_cast<size_t>(sheets) + sst + sst / 4096 * 8 + strings.size() / 8 * 8;
}

}  // namespace

struct XlsWriter::Layout {
    Bytes globals;
    std::vector<SheetPlan> sheets;
    std::vector<uint64_t> sheetStart;  // stream offset of each worksheet
    uint64_t total = 0;
};

void XlsWriter::plan(Layout& layout) const {
    const int sheets = sheetCount();
    uint32_t refs = 0;
    for (uint32_t id : headerCells_)
        if (!(id & kNumberFlag)) refs += static_cast<uint32_t>(sheets);
    for (uint32_t id : cells_)
        if (!(id & kNumberFlag)) ++refs;
    Out globals;
    globals.s.reserve(globalsSizeHint(table_, sheets));
    std::vector<size_t> sheetPosAt;
    workbookGlobals(globals, sheets, table_, refs, sheetPosAt);
    const size_t perSheet = static_cast<size_t>(rowsPerSheet());
    const auto* numbers = reinterpret_cast<const char*>(numbers_.data());
    uint64_t total = globals.pos();
    for (int sheet = 0; sheet < sheets; ++sheet) {
        layout.sheets.push_back(
            planSheet(sheetRows(headerCells_, cells_, rowEnds_, numbers,
                                static_cast<size_t>(sheet) * perSheet, perSheet)));
        layout.sheetStart.push_back(total);
        globals.patch32(sheetPosAt[static_cast<size_t>(sheet)], static_cast<uint32_t>(total));
        total += worksheetSize(layout.sheets.back().sizes);
    }
    layout.globals = std::move(globals.s);
    layout.total = total;
}

bool XlsWriter::writeOut(const Layout& layout,
                         const std::function<bool(const char*, size_t)>& sink) const {
    if (!sink(layout.globals.data(), layout.globals.size())) return false;
    Bytes buffer;
    for (size_t i = 0; i < layout.sheets.size(); ++i)
        if (!worksheet(layout.sheets[i], i == 0, layout.sheetStart[i], buffer, sink)) return false;
    return true;
}

std::string XlsWriter::workbookStream() {
    settle();
    Layout layout;
    plan(layout);
    std::string stream;
    stream.reserve(static_cast<size_t>(layout.total));
    writeOut(layout, [&](const char* data, size_t size) {
        stream.append(data, size);
        return true;
    });
    return stream;
}

bool XlsWriter::save(QIODevice& out, std::string* error) {
    try {
        settle();
        Layout layout;
        plan(layout);
        if (layout.total > 0xFFFFFFFFull) {
            if (error) *error = "the workbook is too large for the format";
            return false;
        }
        return CompoundFile::writeStreamed(
            out, QStringLiteral("Workbook"), layout.total,
            [&](const CompoundFile::StreamSink& sink) { return writeOut(layout, sink); }, error);
    } catch (...) {
        if (error)
            *error =
                "building the workbook failed: " + ErrorLog::describe(std::current_exception());
        return false;
    }
}

XlsStreamWriter::XlsStreamWriter(const QStringList& header, size_t memoryBudget)
    : memoryChunks_(memoryBudget / kChunkBytes) {
    const size_t count = keptColumns(static_cast<size_t>(header.size()));
    headerCodes_.resize(count);
    rowTexts(table_, header, count, headerCodes_.data());
}

XlsStreamWriter::~XlsStreamWriter() = default;

size_t XlsStreamWriter::rowsPerSheet() const {
    return headerCodes_.empty() ? XlsWriter::kMaxSheetRows : XlsWriter::kMaxSheetRows - 1;
}

int XlsStreamWriter::sheetCount() const {
    const size_t per = rowsPerSheet();
    return std::max(1, static_cast<int>((rowCount() + per - 1) / per));
}

bool XlsStreamWriter::writeSpilled() {
    if (!staging_) {
        staging_ = std::make_unique<QTemporaryFile>();
        if (!staging_->open()) {
            error_ = "the worksheets cannot be staged in a temporary file: " +
                     staging_->errorString().toStdString();
            return false;
        }
    }
    const auto size = static_cast<qint64>(used_.back()) * 4;
    if (staging_->write(spill_.as<const char>(), size) != size) {
        error_ = "staging the worksheets failed: " + staging_->errorString().toStdString();
        return false;
    }
    spilled_ += static_cast<uint64_t>(size);
    ++chunksInFile_;
    return true;
}

bool XlsStreamWriter::newChunk() {
    if (spilling_ && !writeSpilled()) return false;
    if (chunks_.size() < memoryChunks_) {
        chunks_.emplace_back(kChunkBytes);
    } else {
        // Beyond the memory budget: one chunk at a time on its way into the file.
        if (!spill_.size()) spill_ = LargeBlock(kChunkBytes);
        spilling_ = true;
    }
    used_.push_back(0);
    return true;
}

void XlsStreamWriter::closeBlock() {
    if (blockUsed_ == 0) return;
    Sheet& sheet = sheets_.back();
    sheet.dbCells.push_back(sheet.size + blockRecords_);
    sheet.size += blockRecords_ + 8 + 2 * blockUsed_;
    blockRecords_ = 0;
    blockUsed_ = 0;
}

void XlsStreamWriter::beginSheet() {
    closeBlock();
    sheets_.emplace_back();
    if (!headerCodes_.empty()) {
        for (uint32_t code : headerCodes_)
            if (code != XlsStrings::kBlank) ++refs_;
        account(0, headerCodes_.data(), headerCodes_.size());
    }
}

void XlsStreamWriter::account(size_t row, const uint32_t* codes, size_t count) {
    if (count == 0) return;
    Sheet& sheet = sheets_.back();
    const size_t block = row / kRowBlock;
    if (blockUsed_ != 0 && block != block_) closeBlock();
    block_ = block;
    if (!sheet.anyRow) sheet.firstRow = row;
    sheet.anyRow = true;
    sheet.lastRow = row + 1;
    sheet.maxCols = std::max(sheet.maxCols, count);
    blockRecords_ += kRowRecordSize + cellRecordsSize(codes, count);
    ++blockUsed_;
}

uint32_t XlsStreamWriter::numberCode(double value) {
    if (!std::isfinite(value)) return table_.cell(QString::number(value));
    rowNumbers_.push_back(value);
    return kNumberFlag | static_cast<uint32_t>(rowNumbers_.size() - 1);
}

bool XlsStreamWriter::addRow(const QStringList& cells) {
    if (!error_.empty()) return false;
    pending_.add(cells, keptColumns(static_cast<size_t>(cells.size())));
    if (pending_.full()) settle();
    return error_.empty();
}

bool XlsStreamWriter::addRows(const QStringList* rows, size_t count) {
    for (size_t at = 0; at < count && error_.empty();) {
        at += pending_.add(rows + at, count - at);
        if (pending_.full()) settle();
    }
    return error_.empty();
}

void XlsStreamWriter::settle() {
    if (pending_.empty()) return;
    pendingCodes_.clear();
    pendingEnds_.clear();
    pending_.resolve(table_, pendingCodes_, pendingEnds_);
    size_t begin = 0;
    for (size_t end : pendingEnds_) {
        if (!error_.empty()) return;
        rowCodes_.assign(pendingCodes_.begin() + static_cast<std::ptrdiff_t>(begin),
                         pendingCodes_.begin() + static_cast<std::ptrdiff_t>(end));
        rowNumbers_.clear();
        addPrepared();
        begin = end;
    }
}

bool XlsStreamWriter::addCells(const std::vector<XlsCell>& cells) {
    settle();
    if (!error_.empty()) return false;
    rowCodes_.clear();
    rowNumbers_.clear();
    const size_t count = keptColumns(cells.size());
    for (size_t c = 0; c < count; ++c) {
        const XlsCell& cell = cells[c];
        rowCodes_.push_back(cell.value ? numberCode(*cell.value) : table_.cell(cell.text));
    }
    return addPrepared();
}

bool XlsStreamWriter::addPrepared() {
    const size_t perSheet = rowsPerSheet();
    if (rows_ % perSheet == 0) beginSheet();
    for (uint32_t code : rowCodes_)
        if (!(code & kNumberFlag)) ++refs_;
    const size_t count = rowCodes_.size();
    account((headerCodes_.empty() ? 0 : 1) + rows_ % perSheet, rowCodes_.data(), count);
    // Staged as its codes: one word with the counts, the codes, the numbers' bits.
    const size_t words = 1 + count + 2 * rowNumbers_.size();
    if ((used_.empty() || used_.back() + words > kChunkWords) && !newChunk()) return false;
    uint32_t* p = (spilling_ ? spill_ : chunks_.back()).as<uint32_t>() + used_.back();
    p[0] = static_cast<uint32_t>(count | rowNumbers_.size() << 16);
    std::memcpy(p + 1, rowCodes_.data(), 4 * count);
    std::memcpy(p + 1 + count, rowNumbers_.data(), 8 * rowNumbers_.size());
    used_.back() += words;
    ++rows_;
    return error_.empty();
}

bool XlsStreamWriter::Reader::next(RowWords& row) {
    while (!words || at == owner.used_[chunk]) {
        if (words) ++chunk;
        if (chunk >= owner.used_.size()) return false;
        at = 0;
        if (chunk < owner.chunks_.size()) {
            words = owner.chunks_[chunk].as<uint32_t>();
        } else {
            // Spilled chunks lie in the file one after the other.
            LargeBlock& buffer = buffers[turn];
            turn = 1 - turn;
            if (!buffer.size()) buffer = LargeBlock(kChunkBytes);
            const auto size = static_cast<qint64>(owner.used_[chunk]) * 4;
            if (owner.staging_->read(buffer.as<char>(), size) != size) return false;
            words = buffer.as<uint32_t>();
        }
    }
    const uint32_t* p = words + at;
    row.count = p[0] & 0xFFFF;
    row.codes = p + 1;
    row.numbers = reinterpret_cast<const char*>(p + 1 + row.count);
    at += 1 + row.count + size_t{2} * (p[0] >> 16);
    return true;
}

bool XlsStreamWriter::writeSheets(const CompoundFile::StreamSink& sink,
                                  const std::vector<uint64_t>& sheetStart) {
    if (staging_ && !staging_->seek(0)) return false;
    Reader reader(*this);
    const size_t perSheet = rowsPerSheet();
    const size_t headerRows = headerCodes_.empty() ? 0 : 1;
    Bytes out;
    // One huge page, handed on once a block's records may no longer fit.
    constexpr size_t kFlushAt = kChunkBytes - size_t{128} * 1024;
    out.reserve(kChunkBytes);
    std::vector<RowRef> block;
    std::vector<size_t> firstCells;
    for (size_t i = 0; i < sheets_.size(); ++i) {
        const Sheet& sheet = sheets_[i];
        const Bytes head =
            sheetHead(static_cast<uint32_t>(sheet.anyRow ? sheet.firstRow : 0),
                      static_cast<uint32_t>(sheet.anyRow ? sheet.lastRow : 0),
                      static_cast<uint16_t>(sheet.maxCols), sheet.dbCells, sheetStart[i]);
        if (!sink(head.data(), head.size())) return false;
        // The sheet's rows again, a block of 32 at a time, as their records.
        const size_t rows = headerRows + std::min(perSheet, rows_ - i * perSheet);
        for (size_t lo = 0; lo < rows; lo += kRowBlock) {
            const size_t hi = std::min(rows, lo + kRowBlock);
            block.clear();
            bool any = false;
            for (size_t r = lo; r < hi; ++r) {
                RowRef ref{headerCodes_.data(), headerCodes_.size(), nullptr};
                if (r >= headerRows) {
                    RowWords words;
                    if (!reader.next(words)) return false;
                    ref = RowRef{words.codes, words.count, words.numbers};
                }
                any = any || ref.count != 0;
                block.push_back(ref);
            }
            if (any) encodeBlock(out, block.data(), lo, hi, firstCells);
            if (out.size() >= kFlushAt) {
                if (!sink(out.data(), out.size())) return false;
                out.clear();
            }
        }
        Out t;
        sheetTrailer(t, i == 0);
        out += t.s;
        if (!sink(out.data(), out.size())) return false;
        out.clear();
    }
    return true;
}

bool XlsStreamWriter::save(QIODevice& device, std::string* error) {
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    try {
        settle();
        if (!error_.empty()) return fail(error_);
        if (sheets_.empty()) beginSheet();
        closeBlock();
        // The chunk being filled goes to the file too (once: save() may come again).
        if (spilling_ && chunks_.size() + chunksInFile_ < used_.size() && !writeSpilled())
            return fail(error_);
        if (staging_ && !staging_->flush()) return fail("staging the worksheets failed");

        Out globals;
        globals.s.reserve(globalsSizeHint(table_, static_cast<int>(sheets_.size())));
        std::vector<size_t> sheetPosAt;
        workbookGlobals(globals, static_cast<int>(sheets_.size()), table_, refs_, sheetPosAt);
        std::vector<uint64_t> sheetStart;
        uint64_t total = globals.pos();
        for (size_t i = 0; i < sheets_.size(); ++i) {
            sheetStart.push_back(total);
            globals.patch32(sheetPosAt[i], static_cast<uint32_t>(total));
            total +=
                sheetHeaderSize(sheets_[i].dbCells.size()) + sheets_[i].size + kSheetTrailerSize;
        }
        if (total > 0xFFFFFFFFull) return fail("the workbook is too large for the format");

        auto body = [&](const CompoundFile::StreamSink& sink) {
            return sink(globals.s.data(), globals.s.size()) && writeSheets(sink, sheetStart);
        };
        std::string failure;
        if (!CompoundFile::writeStreamed(device, QStringLiteral("Workbook"), total, body, &failure))
            return fail(failure.empty() ? "reading the staged worksheets back failed" : failure);
        return true;
    } catch (...) {
        return fail("building the workbook failed: " +
                    ErrorLog::describe(std::current_exception()));
    }
}

}  // namespace ostrel
