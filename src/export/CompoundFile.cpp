#include "export/CompoundFile.h"

#include <QIODevice>

#include <vector>

namespace ostrel {

namespace {

constexpr uint32_t kFreeSect = 0xFFFFFFFFu;
constexpr uint32_t kEndOfChain = 0xFFFFFFFEu;
constexpr uint32_t kFatSect = 0xFFFFFFFDu;
constexpr uint32_t kDifSect = 0xFFFFFFFCu;
constexpr uint32_t kNoStream = 0xFFFFFFFFu;
constexpr uint32_t kIdsPerSector = CompoundFile::kSectorSize / 4;
constexpr uint32_t kHeaderDifat = 109;
// Version 3 addresses sectors with 32 bits, but readers keep sizes below 2 GiB.
constexpr uint64_t kMaxStreamSize = 0x7FFFFFFFull - 64ull * 1024 * 1024;

uint32_t ceilDiv(uint64_t a, uint64_t b) { return static_cast<uint32_t>((a + b - 1) / b); }

void put16(std::string& s, size_t at, uint16_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}
void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// One 128-byte directory entry.
std::string dirEntry(const QString& name, uint8_t type, uint32_t child, uint32_t start, uint32_t size) {
    std::string e(128, '\0');
    if (type != 0) {
        for (int i = 0; i < name.size(); ++i) put16(e, static_cast<size_t>(2 * i), name.at(i).unicode());
        put16(e, 64, static_cast<uint16_t>((name.size() + 1) * 2));
    }
    e[66] = static_cast<char>(type);
    e[67] = type != 0 ? 1 : 0;  // black: a one-entry tree is trivially balanced
    put32(e, 68, kNoStream);
    put32(e, 72, kNoStream);
    put32(e, 76, child);
    put32(e, 116, start);
    put32(e, 120, size);
    return e;
}

void chain(std::vector<uint32_t>& fat, uint32_t first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) fat[first + i] = (i + 1 < count) ? first + i + 1 : kEndOfChain;
}

}  // namespace

CompoundFile::FatLayout CompoundFile::fatLayout(uint32_t otherSectors) {
    FatLayout l;
    l.fatSectors = ceilDiv(otherSectors, kIdsPerSector);
    for (;;) {
        l.difatSectors = l.fatSectors > kHeaderDifat ? ceilDiv(l.fatSectors - kHeaderDifat, kIdsPerSector - 1) : 0;
        const uint32_t need = ceilDiv(uint64_t(otherSectors) + l.fatSectors + l.difatSectors, kIdsPerSector);
        if (need <= l.fatSectors) return l;
        l.fatSectors = need;
    }
}

bool CompoundFile::parts(const QString& name, uint64_t size, std::string& head, std::string& tail,
                         std::string* error) {
    auto fail = [error](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    if (name.isEmpty() || name.size() > kMaxNameLength)
        return fail("compound stream name must hold 1 to 31 characters");
    for (QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c == QLatin1Char('!'))
            return fail("compound stream name holds a character that names may not contain");
    if (size > kMaxStreamSize) return fail("stream too large for a compound document");

    const bool mini = size < kMiniStreamCutoff;

    // Sector order: stream (or mini stream and mini FAT), directory, FAT, DIFAT.
    uint32_t streamSectors = 0, miniSectors = 0, miniStreamSectors = 0, miniFatSectors = 0;
    if (mini) {
        miniSectors = ceilDiv(size, kMiniSectorSize);
        miniStreamSectors = ceilDiv(uint64_t(miniSectors) * kMiniSectorSize, kSectorSize);
        miniFatSectors = ceilDiv(uint64_t(miniSectors) * 4, kSectorSize);
    } else {
        streamSectors = ceilDiv(size, kSectorSize);
    }
    const uint32_t firstMiniFat = miniStreamSectors;
    const uint32_t dirSector = mini ? miniStreamSectors + miniFatSectors : streamSectors;
    const uint32_t content = dirSector + 1;
    const FatLayout layout = fatLayout(content);
    const uint32_t firstFat = content;
    const uint32_t firstDifat = firstFat + layout.fatSectors;

    std::vector<uint32_t> fat(uint64_t(layout.fatSectors) * kIdsPerSector, kFreeSect);
    if (mini) {
        chain(fat, 0, miniStreamSectors);
        chain(fat, firstMiniFat, miniFatSectors);
    } else {
        chain(fat, 0, streamSectors);
    }
    fat[dirSector] = kEndOfChain;
    for (uint32_t i = 0; i < layout.fatSectors; ++i) fat[firstFat + i] = kFatSect;
    for (uint32_t i = 0; i < layout.difatSectors; ++i) fat[firstDifat + i] = kDifSect;

    head.assign(kSectorSize, '\0');
    const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    for (int i = 0; i < 8; ++i) head[i] = static_cast<char>(signature[i]);
    put16(head, 24, 0x003E);  // minor version
    put16(head, 26, 0x0003);  // major version 3
    put16(head, 28, 0xFFFE);  // little-endian
    put16(head, 30, 9);       // 512-byte sectors
    put16(head, 32, 6);       // 64-byte mini sectors
    put32(head, 44, layout.fatSectors);
    put32(head, 48, dirSector);
    put32(head, 56, kMiniStreamCutoff);
    put32(head, 60, miniFatSectors ? firstMiniFat : kEndOfChain);
    put32(head, 64, miniFatSectors);
    put32(head, 68, layout.difatSectors ? firstDifat : kEndOfChain);
    put32(head, 72, layout.difatSectors);
    for (uint32_t i = 0; i < kHeaderDifat; ++i)
        put32(head, 76 + 4 * i, i < layout.fatSectors ? firstFat + i : kFreeSect);

    // The stream's bytes follow the head; the tail starts with their padding.
    tail.clear();
    const size_t rest = static_cast<size_t>(size % kSectorSize);
    if (rest) tail.append(kSectorSize - rest, '\0');
    if (miniFatSectors) {
        std::vector<uint32_t> miniFat(uint64_t(miniFatSectors) * kIdsPerSector, kFreeSect);
        chain(miniFat, 0, miniSectors);
        std::string block(size_t(miniFatSectors) * kSectorSize, '\0');
        for (size_t i = 0; i < miniFat.size(); ++i) put32(block, 4 * i, miniFat[i]);
        tail += block;
    }

    // Directory: root entry (owner of the mini stream), the stream, two unused entries.
    tail += dirEntry(QStringLiteral("Root Entry"), 5, 1, miniStreamSectors ? 0 : kEndOfChain,
                     miniSectors * kMiniSectorSize);
    tail += dirEntry(name, 2, kNoStream, size == 0 ? kEndOfChain : 0, static_cast<uint32_t>(size));
    tail += dirEntry(QString(), 0, kNoStream, 0, 0);
    tail += dirEntry(QString(), 0, kNoStream, 0, 0);

    std::string block(fat.size() * 4, '\0');
    for (size_t i = 0; i < fat.size(); ++i) put32(block, 4 * i, fat[i]);
    tail += block;

    // DIFAT: the FAT sectors beyond the header's 109, 127 to a sector plus a link.
    for (uint32_t d = 0; d < layout.difatSectors; ++d) {
        std::string difat(kSectorSize, '\0');
        for (uint32_t i = 0; i < kIdsPerSector - 1; ++i) {
            const uint64_t fatIndex = kHeaderDifat + uint64_t(d) * (kIdsPerSector - 1) + i;
            put32(difat, 4 * i,
                  fatIndex < layout.fatSectors ? firstFat + static_cast<uint32_t>(fatIndex) : kFreeSect);
        }
        put32(difat, kSectorSize - 4, d + 1 < layout.difatSectors ? firstDifat + d + 1 : kEndOfChain);
        tail += difat;
    }
    return true;
}

bool CompoundFile::build(const QString& name, const std::string& data, std::string& document,
                         std::string* error) {
    std::string head, tail;
    if (!parts(name, data.size(), head, tail, error)) return false;
    document.clear();
    document.reserve(head.size() + data.size() + tail.size());
    document += head;
    document += data;
    document += tail;
    return true;
}

bool CompoundFile::write(QIODevice& out, const QString& name, const std::string& data, std::string* error) {
    std::string head, tail;
    if (!parts(name, data.size(), head, tail, error)) return false;
    // The stream is written from where it lies: no second copy of a large workbook.
    for (const std::string* piece : {static_cast<const std::string*>(&head), &data, static_cast<const std::string*>(&tail)}) {
        const char* p = piece->data();
        qint64 left = static_cast<qint64>(piece->size());
        while (left > 0) {
            const qint64 n = out.write(p, left);
            if (n <= 0) {
                if (error) *error = "writing the compound document failed: " + out.errorString().toStdString();
                return false;
            }
            p += n;
            left -= n;
        }
    }
    return true;
}

namespace {

bool writeAll(QIODevice& out, const char* p, size_t size, std::string* error) {
    qint64 left = static_cast<qint64>(size);
    while (left > 0) {
        const qint64 n = out.write(p, left);
        if (n <= 0) {
            if (error) *error = "writing the compound document failed: " + out.errorString().toStdString();
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

}  // namespace

bool CompoundFile::writeStreamed(QIODevice& out, const QString& name, uint64_t size,
                                 const std::function<bool(const StreamSink&)>& body,
                                 std::string* error) {
    std::string head, tail;
    if (!parts(name, size, head, tail, error)) return false;
    if (!writeAll(out, head.data(), head.size(), error)) return false;
    uint64_t written = 0;
    bool sinkFailed = false;
    const StreamSink sink = [&](const char* data, size_t n) {
        if (written + n > size) {
            if (error) *error = "the stream is longer than announced";
            sinkFailed = true;
            return false;
        }
        if (!writeAll(out, data, n, error)) {
            sinkFailed = true;
            return false;
        }
        written += n;
        return true;
    };
    const bool made = body(sink);
    if (sinkFailed) return false;
    if (!made || written != size) {
        if (error)
            *error = made ? "the stream gave " + std::to_string(written) + " of its " +
                                std::to_string(size) + " bytes"
                          : "the stream's bytes could not be made";
        return false;
    }
    return writeAll(out, tail.data(), tail.size(), error);
}

}  // namespace ostrel
