// The legacy workbook writer and its compound-file container, read back with
// libfreexl and checked cell by cell.

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>

#include <cmath>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>

#include "XlsReadBack.h"
#include "export/CompoundFile.h"
#include "export/XlsWriter.h"
#include "support/TestEnv.h"

using namespace ostrel;
using ostrel::test::readWorkbook;
using ostrel::test::TempDir;

namespace {

const QStringList kHeader = {QStringLiteral("储罐名称"),    QStringLiteral("ID"),
                             QStringLiteral("液位 %"),      QStringLiteral("液位高度 cm"),
                             QStringLiteral("压力 MPa"),    QStringLiteral("温度 ℃"),
                             QStringLiteral("介质质量 kg"), QStringLiteral("时间")};

std::vector<std::string> utf8(const QStringList& cells) {
    std::vector<std::string> out;
    for (const QString& c : cells) out.push_back(c.toStdString());
    return out;
}

uint16_t le16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) |
                                 (static_cast<unsigned char>(s[at + 1]) << 8));
}
uint32_t le32(const std::string& s, size_t at) {
    return static_cast<uint32_t>(le16(s, at)) | (static_cast<uint32_t>(le16(s, at + 2)) << 16);
}

struct RecordHeader {
    uint16_t type;
    size_t body;
    uint16_t size;
};

// The records of a BIFF stream in order.
std::vector<RecordHeader> records(const std::string& stream) {
    std::vector<RecordHeader> out;
    for (size_t at = 0; at + 4 <= stream.size();) {
        RecordHeader r{le16(stream, at), at + 4, le16(stream, at + 2)};
        out.push_back(r);
        at += 4 + r.size;
    }
    return out;
}

// Writes `rows` under `header`, saves the file and reads it back.
ostrel::test::Workbook roundTrip(const TempDir& dir, const QStringList& header,
                                 const std::vector<QStringList>& rows,
                                 std::string* fileBytes = nullptr) {
    XlsWriter writer(header);
    for (const QStringList& row : rows) writer.addRow(row);
    const std::string path = dir.path() + "/book.xls";
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    std::string error;
    EXPECT_TRUE(writer.save(file, &error)) << error;
    file.close();
    if (fileBytes) *fileBytes = ostrel::test::readFile(path);
    return readWorkbook(path);
}

// Every cell of every sheet against the expected rows, header first on each sheet.
void expectSheets(const ostrel::test::Workbook& book, const QStringList& header,
                  const std::vector<QStringList>& rows, size_t perSheet) {
    ASSERT_TRUE(book.ok) << book.error;
    EXPECT_EQ(book.biffVersion, 8u);
    const size_t sheets = std::max<size_t>(1, (rows.size() + perSheet - 1) / perSheet);
    ASSERT_EQ(book.sheets.size(), sheets);
    for (size_t s = 0; s < sheets; ++s) {
        const auto& sheet = book.sheets[s];
        EXPECT_EQ(sheet.name, "Sheet" + std::to_string(s + 1));
        EXPECT_TRUE(sheet.nonText.empty()) << sheet.nonText.front();
        const size_t from = s * perSheet;
        const size_t to = std::min(rows.size(), from + perSheet);
        ASSERT_EQ(sheet.rows.size(), 1 + (to - from)) << "sheet " << s;
        EXPECT_EQ(sheet.rows[0], utf8(header)) << "sheet " << s;
        for (size_t r = from; r < to; ++r) {
            std::vector<std::string> want = utf8(rows[r]);
            want.resize(sheet.rows[r - from + 1].size());
            ASSERT_EQ(sheet.rows[r - from + 1], want) << "sheet " << s << " data row " << r;
        }
    }
}

QStringList alarmRow(size_t i) {
    return {QStringLiteral("液氮储罐%1号").arg(i % 37),
            QStringLiteral("20%1").arg(100000 + i),
            QString::number((i * 7) % 10000 / 100.0, 'f', 2),
            QString::number(i % 300),
            QString::number((i % 2000) / 1000.0, 'f', 3),
            i % 5 ? QStringLiteral("-162.0") : QStringLiteral("-"),
            QString::number(1000.0 + i / 10.0, 'f', 1),
            QStringLiteral("2023-11-%1 %2:%3:%4")
                .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                .arg(i / 3600 % 24, 2, 10, QLatin1Char('0'))
                .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                .arg(i % 60, 2, 10, QLatin1Char('0'))};
}

}  // namespace

// ---------------------------------------------------------------------------
// Workbooks of the sizes the exports produce.

TEST(XlsWorkbook, HeaderOnlyLivesInTheMiniStream) {
    TempDir dir;
    std::string bytes;
    const auto book = roundTrip(dir, kHeader, {}, &bytes);
    expectSheets(book, kHeader, {}, XlsWriter::kMaxSheetRows - 1);
    // A stream below 4096 bytes sits in the mini stream: one mini FAT sector.
    ASSERT_GE(bytes.size(), 512u);
    EXPECT_EQ(le32(bytes, 64), 1u);
    EXPECT_EQ(le32(bytes, 72), 0u);
}

TEST(XlsWorkbook, HundredRowsOfChineseTextReadBackCellByCell) {
    TempDir dir;
    std::vector<QStringList> rows;
    for (size_t i = 0; i < 100; ++i) rows.push_back(alarmRow(i));
    expectSheets(roundTrip(dir, kHeader, rows), kHeader, rows, XlsWriter::kMaxSheetRows - 1);
}

TEST(XlsWorkbook, SeventyThousandRowsContinueOnASecondSheetWithTheHeader) {
    TempDir dir;
    std::vector<QStringList> rows;
    for (size_t i = 0; i < 70000; ++i) rows.push_back(alarmRow(i));
    std::string bytes;
    const auto book = roundTrip(dir, kHeader, rows, &bytes);
    expectSheets(book, kHeader, rows, XlsWriter::kMaxSheetRows - 1);
    ASSERT_EQ(book.sheets.size(), 2u);
    EXPECT_EQ(book.sheets[0].rows.size(), 65536u);
    EXPECT_EQ(book.sheets[1].rows.size(), 1u + 70000 - 65535);
    // Large enough that the FAT outgrows the header's 109 entries.
    EXPECT_GT(le32(bytes, 44), 109u);
    EXPECT_GE(le32(bytes, 72), 1u);
}

TEST(XlsWorkbook, SheetBoundaryRows) {
    struct Case {
        size_t rows;
        size_t sheets;
    };
    for (const Case c : {Case{65535, 1}, Case{65536, 2}, Case{131070, 2}, Case{131071, 3}}) {
        XlsWriter writer(kHeader);
        for (size_t i = 0; i < c.rows; ++i) writer.addRow({QStringLiteral("x")});
        EXPECT_EQ(static_cast<size_t>(writer.sheetCount()), c.sheets) << c.rows << " rows";
    }
    XlsWriter headless;
    for (size_t i = 0; i < 65536; ++i) headless.addRow({QStringLiteral("x")});
    EXPECT_EQ(headless.sheetCount(), 1);
    headless.addRow({QStringLiteral("x")});
    EXPECT_EQ(headless.sheetCount(), 2);
}

TEST(XlsWorkbook, ManyDistinctStringsNeedContinueRecords) {
    TempDir dir;
    std::vector<QStringList> rows;
    for (size_t i = 0; i < 3000; ++i)
        rows.push_back(
            {QStringLiteral("储罐-%1-液位").arg(i), QStringLiteral("tank %1 level").arg(i)});
    XlsWriter writer({QStringLiteral("名称"), QStringLiteral("name")});
    for (const auto& r : rows) writer.addRow(r);
    const std::string stream = writer.workbookStream();
    size_t continues = 0;
    bool afterSst = false;
    for (const RecordHeader& r : records(stream)) {
        EXPECT_LE(r.size, XlsWriter::kMaxRecordData);
        if (r.type == 0x00FC)
            afterSst = true;
        else if (r.type == 0x003C && afterSst)
            ++continues;
        else
            afterSst = false;
    }
    EXPECT_GE(continues, 2u);
    expectSheets(roundTrip(dir, {QStringLiteral("名称"), QStringLiteral("name")}, rows),
                 {QStringLiteral("名称"), QStringLiteral("name")}, rows,
                 XlsWriter::kMaxSheetRows - 1);
}

// A text whose characters cross one record boundary, with the boundary
// falling at different places: Latin-1 (one byte a character), CJK (two),
// and a surrogate pair right at the edge.
TEST(XlsWorkbook, TextsSplitAcrossOneRecordBoundary) {
    const QString pair = QString::fromUtf8("😀");
    struct Case {
        const char* what;
        QString text;
    };
    const std::vector<Case> cases = {
        {"latin, 9000 characters", QString(9000, QLatin1Char('a'))},
        {"latin with accents", QString(8300, QChar(0xE9))},
        {"cjk, 4200 characters", QString(4200, QChar(0x4E2D))},
        {"pair at the boundary", QString(4105, QChar(0x4E2D)) + pair + QString(10, QChar(0x4E2D))},
        {"pair one unit later", QString(4106, QChar(0x4E2D)) + pair + QStringLiteral("x")},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::vector<QStringList> rows = {{c.text}, {QStringLiteral("after")}};
        expectSheets(roundTrip(dir, {QStringLiteral("h")}, rows), {QStringLiteral("h")}, rows,
                     XlsWriter::kMaxSheetRows - 1);
    }
}

// The shared strings of a workbook stream, decoded by the format's rules:
// a string's characters may run on into CONTINUE records, each of which then
// starts with the character-size flags again.
QStringList decodeSst(const std::string& stream) {
    std::string body;
    std::vector<size_t> breaks;
    bool inSst = false;
    for (const RecordHeader& r : records(stream)) {
        EXPECT_LE(r.size, XlsWriter::kMaxRecordData);
        if (r.type == 0x00FC) {
            inSst = true;
        } else if (r.type == 0x003C && inSst) {
            breaks.push_back(body.size());
        } else if (inSst) {
            break;
        }
        if (inSst) body.append(stream, r.body, r.size);
    }
    QStringList out;
    if (body.size() < 8) return out;
    const uint32_t unique = le32(body, 4);
    auto isBreak = [&breaks](size_t pos) {
        return std::find(breaks.begin(), breaks.end(), pos) != breaks.end();
    };
    size_t at = 8;
    for (uint32_t i = 0; i < unique && at + 3 <= body.size(); ++i) {
        const uint16_t count = le16(body, at);
        uint8_t flags = static_cast<uint8_t>(body[at + 2]);
        at += 3;
        QString got;
        while (got.size() < count && at < body.size()) {
            if (isBreak(at) && got.size() > 0) {
                flags = static_cast<uint8_t>(body[at]);
                ++at;
                continue;
            }
            if (flags & 1) {
                got += QChar(le16(body, at));
                at += 2;
            } else {
                got += QChar(static_cast<unsigned char>(body[at]));
                at += 1;
            }
        }
        out << got;
    }
    EXPECT_EQ(at, body.size()) << "the table ends with its last string";
    return out;
}

// Texts longer than two records: freexl reads only one continuation of a
// string, so these are decoded from the stream.
TEST(XlsWorkbook, LongTextsSpanSeveralContinueRecords) {
    const QString pair = QString::fromUtf8("😀");
    QString pairs;
    for (int i = 0; i < 6000; ++i) pairs += pair;
    const QStringList texts = {QString(20000, QChar(0x4E2D)), pairs,
                               QString(XlsWriter::kMaxTextLength, QLatin1Char('z')),
                               QStringLiteral("short")};
    XlsWriter writer;
    for (const QString& t : texts) writer.addRow({t});
    const std::string stream = writer.workbookStream();
    size_t continues = 0;
    for (const RecordHeader& r : records(stream)) continues += r.type == 0x003C;
    EXPECT_GE(continues, 8u);
    const QStringList got = decodeSst(stream);
    ASSERT_EQ(got.size(), texts.size());
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_TRUE(got[i] == texts[i]) << "text of " << texts[i].size() << " units";
}

TEST(XlsWorkbook, EmptyTextsAreBlankCellsAndRaggedRowsKeepTheirWidth) {
    TempDir dir;
    const std::vector<QStringList> rows = {
        {QString(), QStringLiteral("20123"), QStringLiteral("1.00")},
        {QStringLiteral("only")},
        {},
        {QStringLiteral("a"), QString(), QStringLiteral("c")},
    };
    const auto book =
        roundTrip(dir, {QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3")}, rows);
    ASSERT_TRUE(book.ok) << book.error;
    const auto& sheet = book.sheets.at(0);
    EXPECT_TRUE(sheet.nonText.empty());
    ASSERT_EQ(sheet.rows.size(), 5u);
    EXPECT_EQ(sheet.rows[1], (std::vector<std::string>{"", "20123", "1.00"}));
    EXPECT_EQ(sheet.rows[2], (std::vector<std::string>{"only", "", ""}));
    EXPECT_EQ(sheet.rows[3], (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(sheet.rows[4], (std::vector<std::string>{"a", "", "c"}));
}

TEST(XlsWorkbook, NumberCellsReadBackAsNumbersBesideTexts) {
    TempDir dir;
    XlsWriter writer({QStringLiteral("名称"), QStringLiteral("数值")});
    const std::vector<double> values = {0.0, -0.5, 1.655, 123456789.125, -32768.0, 1e-7, 5e15};
    for (double v : values) writer.addCells({XlsCell(QStringLiteral("罐")), XlsCell::number(v)});
    // Not a number a spreadsheet can hold: written as text, never as a broken cell.
    writer.addCells({XlsCell(QStringLiteral("nan")), XlsCell::number(std::nan(""))});
    // Numbers across the 32-row blocks of the cell index.
    for (int i = 0; i < 70; ++i)
        writer.addCells({XlsCell::number(i), XlsCell(QStringLiteral("t"))});
    const std::string path = dir.path() + "/numbers.xls";
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    std::string error;
    ASSERT_TRUE(writer.save(file, &error)) << error;
    file.close();
    const auto book = readWorkbook(path);
    ASSERT_TRUE(book.ok) << book.error;
    const auto& sheet = book.sheets.at(0);
    ASSERT_EQ(sheet.rows.size(), 1u + values.size() + 1 + 70);
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string at = std::to_string(i + 1) + ",1";
        ASSERT_EQ(sheet.numbers.count(at), 1u);
        EXPECT_EQ(sheet.numbers.at(at), values[i]);
        EXPECT_EQ(sheet.rows[i + 1][0], "罐");
    }
    const size_t nanRow = values.size() + 1;
    EXPECT_EQ(sheet.numbers.count(std::to_string(nanRow) + ",1"), 0u);
    EXPECT_EQ(sheet.rows[nanRow][1], "nan");
    for (int i = 0; i < 70; ++i) {
        const size_t r = nanRow + 1 + static_cast<size_t>(i);
        EXPECT_EQ(sheet.numbers.at(std::to_string(r) + ",0"), i);
        EXPECT_EQ(sheet.rows[r][1], "t");
    }
    EXPECT_EQ(sheet.numbers.size(), values.size() + 70);
}

// ---------------------------------------------------------------------------
// What does not fit the format.

TEST(XlsWorkbookLimits, OverlongTextsAndSurplusColumnsAreCutAndLogged) {
    ostrel::test::TestInstall install(false);
    TempDir dir;
    QStringList wide;
    for (int c = 0; c < XlsWriter::kMaxColumns + 4; ++c) wide << QString::number(c);
    const auto book = roundTrip(dir, {}, {wide});
    ASSERT_TRUE(book.ok) << book.error;
    ASSERT_EQ(book.sheets.at(0).rows.at(0).size(), static_cast<size_t>(XlsWriter::kMaxColumns));
    EXPECT_EQ(book.sheets[0].rows[0].back(), std::to_string(XlsWriter::kMaxColumns - 1));

    struct Case {
        QString text;
        QString kept;
    };
    const QString pair = QString::fromUtf8("😀");
    const std::vector<Case> cases = {
        {QString(XlsWriter::kMaxTextLength + 100, QLatin1Char('q')),
         QString(XlsWriter::kMaxTextLength, QLatin1Char('q'))},
        // A surrogate pair across the limit goes as a whole.
        {QString(XlsWriter::kMaxTextLength - 1, QLatin1Char('p')) + pair,
         QString(XlsWriter::kMaxTextLength - 1, QLatin1Char('p'))},
    };
    for (const Case& c : cases) {
        XlsWriter writer;
        writer.addRow({c.text});
        const QStringList strings = decodeSst(writer.workbookStream());
        ASSERT_EQ(strings.size(), 1);
        EXPECT_TRUE(strings[0] == c.kept) << strings[0].size();
    }
    const std::string log = install.errorLogText();
    EXPECT_NE(log.find("columns from 257 on are dropped"), std::string::npos) << log;
    EXPECT_NE(log.find("is cut to 32767"), std::string::npos) << log;
    EXPECT_NE(log.find("is cut to 32766"), std::string::npos) << log;
}

TEST(XlsWorkbookLimits, AFailingDeviceIsReportedNotHidden) {
    TempDir dir;
    const std::string path = dir.path() + "/ro.xls";
    ASSERT_TRUE(ostrel::test::writeFile(path, "x"));
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    XlsWriter writer(kHeader);
    std::string error;
    EXPECT_FALSE(writer.save(file, &error));
    EXPECT_NE(error.find("writing the compound document failed"), std::string::npos) << error;
}

// ---------------------------------------------------------------------------
// The compound file on its own.

TEST(CompoundFileLayout, FatAndDifatSectorsCoverEverySector) {
    const uint32_t sizes[] = {1, 126, 127, 128, 129, 13843, 13844, 13900, 29000, 30000, 200000};
    for (uint32_t other : sizes) {
        const auto l = CompoundFile::fatLayout(other);
        const uint64_t all = uint64_t(other) + l.fatSectors + l.difatSectors;
        EXPECT_GE(uint64_t(l.fatSectors) * 128, all) << other;
        // One FAT sector fewer would not do.
        EXPECT_LT(uint64_t(l.fatSectors - 1) * 128, uint64_t(other) + (l.fatSectors - 1)) << other;
        const uint32_t needDifat = l.fatSectors > 109 ? (l.fatSectors - 109 + 126) / 127 : 0;
        EXPECT_EQ(l.difatSectors, needDifat) << other;
    }
}

TEST(CompoundFileLayout, StreamBytesAndDirectoryAreWhereTheHeaderSays) {
    struct Case {
        size_t size;
        bool mini;
    };
    for (const Case c :
         {Case{100, true}, Case{4095, true}, Case{4096, false}, Case{70000, false}}) {
        std::string data(c.size, '\0');
        for (size_t i = 0; i < c.size; ++i) data[i] = static_cast<char>(i * 31 + 7);
        std::string doc;
        std::string error;
        ASSERT_TRUE(CompoundFile::build(QStringLiteral("Workbook"), data, doc, &error)) << error;
        ASSERT_EQ(doc.size() % 512, 0u);
        EXPECT_EQ(doc.compare(0, 8, std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)), 0);
        EXPECT_EQ(doc.compare(512, c.size, data), 0) << "the stream starts at sector 0";
        const uint32_t dirSector = le32(doc, 48);
        const size_t dir = 512 + size_t(dirSector) * 512;
        ASSERT_LT(dir + 256, doc.size());
        EXPECT_EQ(static_cast<uint8_t>(doc[dir + 66]), 5u) << "root entry";
        EXPECT_EQ(static_cast<uint8_t>(doc[dir + 128 + 66]), 2u) << "stream entry";
        EXPECT_EQ(le32(doc, dir + 128 + 120), c.size);
        EXPECT_EQ(le32(doc, 64) > 0, c.mini) << c.size;
        if (c.mini) {
            EXPECT_EQ(le32(doc, dir + 120), (c.size + 63) / 64 * 64) << "mini stream size";
        }
    }
}

TEST(CompoundFileLayout, BadStreamNamesAreRefused) {
    std::string doc, error;
    for (const QString& name :
         {QString(), QString(32, QLatin1Char('n')), QStringLiteral("a/b"), QStringLiteral("a!b")}) {
        EXPECT_FALSE(CompoundFile::build(name, "data", doc, &error)) << name.toStdString();
        EXPECT_FALSE(error.empty());
    }
    EXPECT_TRUE(CompoundFile::build(QString(31, QLatin1Char('n')), "data", doc, &error)) << error;
}

// ---------------------------------------------------------------------------
// The streaming writer against the in-memory form: the same file, byte for
// byte, and the same cells read back.

namespace {

std::string inMemoryBytes(const QStringList& header, const std::vector<QStringList>& rows,
                          const std::vector<std::vector<XlsCell>>& cellRows = {}) {
    XlsWriter writer(header);
    for (const QStringList& row : rows) writer.addRow(row);
    for (const auto& row : cellRows) writer.addCells(row);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    std::string error;
    EXPECT_TRUE(writer.save(buffer, &error)) << error;
    return buffer.data().toStdString();
}

// `memoryBudget` set: the staged worksheets beyond it must have gone to the temporary file.
std::string streamedBytes(const QStringList& header, const std::vector<QStringList>& rows,
                          const std::vector<std::vector<XlsCell>>& cellRows = {},
                          std::optional<size_t> memoryBudget = std::nullopt) {
    XlsStreamWriter writer(header, memoryBudget.value_or(XlsStreamWriter::kStagingMemory));
    for (const QStringList& row : rows) EXPECT_TRUE(writer.addRow(row)) << writer.error();
    for (const auto& row : cellRows) EXPECT_TRUE(writer.addCells(row)) << writer.error();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    std::string error;
    EXPECT_TRUE(writer.save(buffer, &error)) << error;
    if (memoryBudget) {
        EXPECT_GT(writer.spilledBytes(), 0u) << "budget " << *memoryBudget;
    }
    // A second save writes the same file again.
    QBuffer again;
    again.open(QIODevice::WriteOnly);
    EXPECT_TRUE(writer.save(again, &error)) << error;
    EXPECT_TRUE(again.data() == buffer.data()) << "the second save differs";
    return buffer.data().toStdString();
}

}  // namespace

TEST(XlsStreamWorkbook, SeventyThousandRowsOnTwoSheetsAreTheInMemoryFile) {
    TempDir dir;
    std::vector<QStringList> rows;
    for (size_t i = 0; i < 70000; ++i) rows.push_back(alarmRow(i));
    const std::string memory = inMemoryBytes(kHeader, rows);
    const std::string streamed = streamedBytes(kHeader, rows);
    ASSERT_EQ(streamed.size(), memory.size());
    EXPECT_TRUE(streamed == memory) << "the streamed file differs from the in-memory one";
    // Staged wholly in the temporary file, and beyond a budget of one megabyte.
    for (size_t budget : {size_t{0}, size_t{1} << 20})
        EXPECT_TRUE(streamedBytes(kHeader, rows, {}, budget) == memory) << "budget " << budget;

    for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"memory", memory},
                                      std::pair<std::string, std::string>{"streamed", streamed}}) {
        const std::string path = dir.path() + "/" + name + ".xls";
        ASSERT_TRUE(ostrel::test::writeFile(path, bytes));
    }
    const auto fromMemory = readWorkbook(dir.path() + "/memory.xls");
    const auto fromStream = readWorkbook(dir.path() + "/streamed.xls");
    expectSheets(fromStream, kHeader, rows, XlsWriter::kMaxSheetRows - 1);
    ASSERT_EQ(fromStream.sheets.size(), 2u);
    for (size_t s = 0; s < fromMemory.sheets.size(); ++s)
        EXPECT_EQ(fromStream.sheets[s].rows, fromMemory.sheets[s].rows) << "sheet " << s;
}

struct StreamCase {
    const char* name;
    QStringList header;
    std::vector<QStringList> rows;
};

// Shapes that exercise the block, sheet and string-table edges.
TEST(XlsStreamWorkbook, EdgeShapesAreTheInMemoryFile) {
    const size_t perSheet = XlsWriter::kMaxSheetRows - 1;
    std::vector<QStringList> boundary;
    for (size_t i = 0; i < perSheet + 1; ++i) boundary.push_back({QString::number(i % 97)});
    std::vector<QStringList> noHeaderFull;
    for (size_t i = 0; i < static_cast<size_t>(XlsWriter::kMaxSheetRows) + 40; ++i)
        noHeaderFull.push_back({QStringLiteral("x"), QString()});
    std::vector<QStringList> longTexts = {
        {QString(20000, QChar(0x4E2D)), QString(9000, QLatin1Char('a'))},
        {QString(XlsWriter::kMaxTextLength + 5, QLatin1Char('z'))}};
    std::vector<QStringList> ragged = {{QString(), QStringLiteral("20123"), QStringLiteral("1.00")},
                                       {QStringLiteral("only")},
                                       {},
                                       {QString(), QString(), QString()},
                                       {QStringLiteral("a"), QString(), QStringLiteral("c")}};
    std::vector<QStringList> gaps;  // empty rows across whole row blocks
    for (size_t i = 0; i < 200; ++i)
        gaps.push_back(i % 70 < 40 ? QStringList{} : QStringList{QString::number(i)});
    const std::vector<StreamCase> cases = {
        {"header only", kHeader, {}},
        {"nothing at all", {}, {}},
        {"rows without a header", {}, {{QStringLiteral("a")}, {QStringLiteral("b")}}},
        {"one past a full sheet", {QStringLiteral("h")}, boundary},
        {"no header, beyond one sheet", {}, noHeaderFull},
        {"texts across continue records", {QStringLiteral("h")}, longTexts},
        {"ragged and blank rows",
         {QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3")},
         ragged},
        {"empty row blocks", {QStringLiteral("h")}, gaps},
    };
    for (const StreamCase& c : cases) {
        const std::string memory = inMemoryBytes(c.header, c.rows);
        const std::string streamed = streamedBytes(c.header, c.rows);
        EXPECT_EQ(streamed.size(), memory.size()) << c.name;
        EXPECT_TRUE(streamed == memory) << c.name;
    }
}

TEST(XlsStreamWorkbook, NumberCellsAreTheInMemoryFile) {
    std::vector<std::vector<XlsCell>> rows;
    for (int i = 0; i < 300; ++i)
        rows.push_back({XlsCell(QStringLiteral("罐%1").arg(i % 7)), XlsCell::number(i * 0.25),
                        XlsCell::number(i % 3 ? -1e300 * 1e10 : 1.5), XlsCell(QString()),
                        XlsCell::number(-i)});
    const std::string memory = inMemoryBytes(kHeader, {{QStringLiteral("text first")}}, rows);
    const std::string streamed = streamedBytes(kHeader, {{QStringLiteral("text first")}}, rows);
    EXPECT_EQ(streamed.size(), memory.size());
    EXPECT_TRUE(streamed == memory);
}

TEST(XlsStreamWorkbook, AFailingDeviceIsReported) {
    XlsStreamWriter writer(kHeader);
    for (size_t i = 0; i < 100; ++i) writer.addRow(alarmRow(i));
    QBuffer closed;  // never opened: every write fails
    std::string error;
    EXPECT_FALSE(writer.save(closed, &error));
    EXPECT_FALSE(error.empty());
}

// ---------------------------------------------------------------------------
// The files themselves: the digests of workbooks as this writer has always
// written them. Every exported file changes when one of these does.

namespace {

std::string sha256(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// Texts of every kind: ASCII, Latin-1 (stored compressed), Chinese (stored
// wide), surrogate pairs, numbers, blanks, and lengths across record limits.
std::vector<QStringList> mixedRows() {
    std::mt19937 rng(7);
    std::vector<QStringList> rows;
    for (int r = 0; r < 3000; ++r) {
        QStringList row;
        const int n = static_cast<int>(rng() % 12);
        for (int k = 0; k < n; ++k) {
            const int len = static_cast<int>(rng() % 5 == 0 ? rng() % 9000 : rng() % 30);
            QString s;
            const int kind = static_cast<int>(rng() % 4);
            for (int j = 0; j < len; ++j) {
                if (kind == 0) {
                    s += QChar(static_cast<ushort>(0x20 + rng() % 0x5F));
                } else if (kind == 1) {
                    s += QChar(static_cast<ushort>(0x20 + rng() % 0xE0));
                } else if (kind == 2) {
                    s += QChar(static_cast<ushort>(0x4E00 + rng() % 500));
                } else if (rng() % 3 == 0) {
                    s += QChar(0xD83D);
                    s += QChar(static_cast<ushort>(0xDE00 + rng() % 50));
                } else {
                    s += QChar(static_cast<ushort>(0x41 + rng() % 26));
                }
            }
            if (rng() % 4 == 0) s = QString::number(static_cast<uint>(rng() % 50));
            row << s;
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

TEST(XlsWorkbookBytes, TheFilesAreThoseTheWriterHasAlwaysWritten) {
    std::vector<QStringList> alarms;
    for (size_t i = 0; i < 70000; ++i) alarms.push_back(alarmRow(i));
    std::vector<std::vector<XlsCell>> numbers;
    for (int i = 0; i < 300; ++i)
        numbers.push_back({XlsCell(QStringLiteral("罐%1").arg(i % 7)), XlsCell::number(i * 0.25),
                           XlsCell::number(i % 3 ? -1e300 * 1e10 : 1.5), XlsCell(QString()),
                           XlsCell::number(-i), XlsCell::number(std::nan(""))});
    struct Case {
        const char* name;
        QStringList header;
        std::vector<QStringList> rows;
        std::vector<std::vector<XlsCell>> cells;
        const char* digest;
    };
    const std::vector<Case> cases = {
        {"70,000 alarm rows on two sheets",
         kHeader,
         alarms,
         {},
         "f01d862e633fd0d620ad914b2cbcac4c4a58bf255b27dc5cdf17a423ac78e209"},
        {"number cells",
         kHeader,
         {{QStringLiteral("text first")}},
         numbers,
         "26d1a6a89408310a062cba0192bd9bf301bf93ba4dba745567d1697f1f080e02"},
        {"texts of every kind",
         {QStringLiteral("é"), QString::fromUtf8("\xF0\x9F\x98\x80x")},
         mixedRows(),
         {},
         "aa61348fbe800892e974c7b690dc7ec6041c51504e2d1a61ab41e6a3c30796ec"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sha256(inMemoryBytes(c.header, c.rows, c.cells)), c.digest) << c.name;
        EXPECT_EQ(sha256(streamedBytes(c.header, c.rows, c.cells)), c.digest) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Rows handed over in batches, and devices that take the file slowly or not
// to its end.

TEST(XlsRowBatches, AnyBatchingGivesTheRowByRowFile) {
    std::vector<QStringList> rows;
    for (size_t i = 0; i < 3000; ++i) rows.push_back(alarmRow(i));
    const std::vector<QStringList> mixed = mixedRows();
    rows.insert(rows.end(), mixed.begin(), mixed.end());
    QStringList wide;  // beyond the format's columns: cut in the batch form too
    for (int c = 0; c < 300; ++c) wide << QString::number(c);
    rows.insert(rows.begin() + 40, wide);
    rows.insert(rows.begin() + 41, QStringList{});
    const std::vector<XlsCell> typed = {XlsCell(QStringLiteral("罐")), XlsCell::number(2.5)};

    // The reference: one row at a time, a typed row after the first thousand.
    XlsWriter reference(kHeader);
    for (size_t i = 0; i < rows.size(); ++i) {
        reference.addRow(rows[i]);
        if (i == 999) reference.addCells(typed);
    }
    QBuffer expected;
    expected.open(QIODevice::WriteOnly);
    ASSERT_TRUE(reference.save(expected));

    for (size_t batch : {size_t{1}, size_t{7}, size_t{32}, size_t{33}, size_t{256}, rows.size()}) {
        XlsWriter memory(kHeader);
        XlsStreamWriter streamed(kHeader);
        // The batches stop at row 1000 for the typed row, as the reference did.
        for (size_t at = 0; at < rows.size();) {
            const size_t end = std::min(at + batch, at < 1000 ? size_t{1000} : rows.size());
            memory.addRows(rows.data() + at, end - at);
            EXPECT_TRUE(streamed.addRows(rows.data() + at, end - at)) << streamed.error();
            if (end == 1000) {
                memory.addCells(typed);
                streamed.addCells(typed);
            }
            at = end;
        }
        EXPECT_EQ(memory.rowCount(), rows.size() + 1);
        EXPECT_EQ(streamed.rowCount(), rows.size() + 1);
        QBuffer a, b;
        a.open(QIODevice::WriteOnly);
        b.open(QIODevice::WriteOnly);
        ASSERT_TRUE(memory.save(a));
        ASSERT_TRUE(streamed.save(b));
        EXPECT_TRUE(a.data() == expected.data()) << "in memory, batches of " << batch;
        EXPECT_TRUE(b.data() == expected.data()) << "streamed, batches of " << batch;
    }
}

namespace {

// Takes at most `perCall` bytes a write and fails with a full disk's text once
// `capacity` bytes are in.
class SmallDevice : public QIODevice {
public:
    SmallDevice(qint64 capacity, qint64 perCall) : capacity_(capacity), perCall_(perCall) {
        open(QIODevice::WriteOnly);
    }
    const QByteArray& bytes() const { return bytes_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        const qint64 n = std::min({size, perCall_, capacity_ - bytes_.size()});
        if (n <= 0) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        bytes_.append(data, static_cast<int>(n));
        return n;
    }

private:
    qint64 capacity_, perCall_;
    QByteArray bytes_;
};

}  // namespace

TEST(XlsDevices, ShortWritesGiveTheSameFileAndAFullDeviceIsReported) {
    std::vector<QStringList> rows;
    for (size_t i = 0; i < 40000; ++i) rows.push_back(alarmRow(i));
    const std::string whole = streamedBytes(kHeader, rows);
    ASSERT_GT(whole.size(), size_t{4} << 20);
    XlsWriter memory(kHeader);
    XlsStreamWriter streamed(kHeader);
    memory.addRows(rows.data(), rows.size());
    streamed.addRows(rows.data(), rows.size());
    const std::vector<std::function<bool(QIODevice&, std::string*)>> writers = {
        [&memory](QIODevice& d, std::string* e) { return memory.save(d, e); },
        [&streamed](QIODevice& d, std::string* e) { return streamed.save(d, e); }};
    for (size_t w = 0; w < writers.size(); ++w) {
        SmallDevice slow(std::numeric_limits<qint64>::max(), 1000);
        std::string error;
        EXPECT_TRUE(writers[w](slow, &error)) << error;
        EXPECT_TRUE(slow.bytes().toStdString() == whole) << "writer " << w;
        // Full in the header, in the shared strings and among the worksheets.
        for (qint64 capacity : {qint64{100}, qint64{600'000}, qint64{3'000'000}}) {
            SmallDevice full(capacity, 64 * 1024);
            error.clear();
            EXPECT_FALSE(writers[w](full, &error)) << "writer " << w << ", " << capacity;
            EXPECT_NE(error.find("writing the compound document failed: No space left on device"),
                      std::string::npos)
                << error;
            EXPECT_EQ(full.bytes().size(), capacity);
        }
    }
}
