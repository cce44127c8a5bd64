#include "export/CompoundFile.h"

#include <QIODevice>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/LargeBlock.h"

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
std::string dirEntry(const QString& name, uint8_t type, uint32_t child, uint32_t start,
                     uint32_t size) {
    std::string e(128, '\0');
    if (type != 0) {
        for (int i = 0; i < name.size(); ++i)
            put16(e, 2 * static_cast<size_t>(i), name.at(i).unicode());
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
    for (uint32_t i = 0; i < count; ++i)
        fat[first + i] = (i + 1 < count) ? first + i + 1 : kEndOfChain;
}

}  // namespace

CompoundFile::FatLayout CompoundFile::fatLayout(uint32_t otherSectors) {
    FatLayout l;
    l.fatSectors = ceilDiv(otherSectors, kIdsPerSector);
    for (;;) {
        l.difatSectors = l.fatSectors > kHeaderDifat
                             ? ceilDiv(l.fatSectors - kHeaderDifat, kIdsPerSector - 1)
                             : 0;
        const uint32_t need =
            ceilDiv(uint64_t(otherSectors) + l.fatSectors + l.difatSectors, kIdsPerSector);
        if (need <= l.fatSectors) return l;
        l.fatSectors = need;
    }
}

namespace {

constexpr uint32_t kSector = CompoundFile::kSectorSize;
constexpr uint32_t kMiniSector = CompoundFile::kMiniSectorSize;

// Where each part of a one-stream document lies. Sector order: the stream (or
// the mini stream and its mini FAT), the directory, the FAT, the DIFAT.
struct SectorPlan {
    uint64_t size = 0;
    bool mini = false;
    uint32_t streamSectors = 0, miniSectors = 0, miniStreamSectors = 0, miniFatSectors = 0;
    uint32_t firstMiniFat = 0, dirSector = 0, firstFat = 0, firstDifat = 0;
    CompoundFile::FatLayout layout;
};

// Why `name` cannot hold `size` bytes as a stream; empty when it can.
std::string streamRefusal(const QString& name, uint64_t size) {
    if (name.isEmpty() || name.size() > CompoundFile::kMaxNameLength)
        return "compound stream name must hold 1 to 31 characters";
    for (QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
            c == QLatin1Char('!'))
            return "compound stream name holds a character that names may not contain";
    if (size > kMaxStreamSize) return "stream too large for a compound document";
    return {};
}

SectorPlan planSectors(uint64_t size) {
    SectorPlan p;
    p.size = size;
    p.mini = size < CompoundFile::kMiniStreamCutoff;
    if (p.mini) {
        p.miniSectors = ceilDiv(size, kMiniSector);
        p.miniStreamSectors = ceilDiv(uint64_t(p.miniSectors) * kMiniSector, kSector);
        p.miniFatSectors = ceilDiv(uint64_t(p.miniSectors) * 4, kSector);
    } else {
        p.streamSectors = ceilDiv(size, kSector);
    }
    p.firstMiniFat = p.miniStreamSectors;
    p.dirSector = p.mini ? p.miniStreamSectors + p.miniFatSectors : p.streamSectors;
    const uint32_t content = p.dirSector + 1;
    p.layout = CompoundFile::fatLayout(content);
    p.firstFat = content;
    p.firstDifat = p.firstFat + p.layout.fatSectors;
    return p;
}

// Sector ids as the little-endian 32-bit words they are stored as.
std::string idBytes(const std::vector<uint32_t>& ids) {
    std::string block(ids.size() * 4, '\0');
    for (size_t i = 0; i < ids.size(); ++i) put32(block, 4 * i, ids[i]);
    return block;
}

std::vector<uint32_t> fatOf(const SectorPlan& p) {
    std::vector<uint32_t> fat(uint64_t(p.layout.fatSectors) * kIdsPerSector, kFreeSect);
    if (p.mini) {
        chain(fat, 0, p.miniStreamSectors);
        chain(fat, p.firstMiniFat, p.miniFatSectors);
    } else {
        chain(fat, 0, p.streamSectors);
    }
    fat[p.dirSector] = kEndOfChain;
    for (uint32_t i = 0; i < p.layout.fatSectors; ++i) fat[p.firstFat + i] = kFatSect;
    for (uint32_t i = 0; i < p.layout.difatSectors; ++i) fat[p.firstDifat + i] = kDifSect;
    return fat;
}

// The header sector, with the first 109 FAT sector ids.
std::string headerSector(const SectorPlan& p) {
    std::string head(kSector, '\0');
    const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    for (int i = 0; i < 8; ++i) head[i] = static_cast<char>(signature[i]);
    put16(head, 24, 0x003E);  // minor version
    put16(head, 26, 0x0003);  // major version 3
    put16(head, 28, 0xFFFE);  // little-endian
    put16(head, 30, 9);       // 512-byte sectors
    put16(head, 32, 6);       // 64-byte mini sectors
    put32(head, 44, p.layout.fatSectors);
    put32(head, 48, p.dirSector);
    put32(head, 56, CompoundFile::kMiniStreamCutoff);
    put32(head, 60, p.miniFatSectors ? p.firstMiniFat : kEndOfChain);
    put32(head, 64, p.miniFatSectors);
    put32(head, 68, p.layout.difatSectors ? p.firstDifat : kEndOfChain);
    put32(head, 72, p.layout.difatSectors);
    for (uint32_t i = 0; i < kHeaderDifat; ++i)
        put32(head, 76 + 4 * i, i < p.layout.fatSectors ? p.firstFat + i : kFreeSect);
    return head;
}

// The mini FAT sectors (none for a stream in regular sectors).
std::string miniFatSectors(const SectorPlan& p) {
    if (!p.miniFatSectors) return {};
    std::vector<uint32_t> miniFat(uint64_t(p.miniFatSectors) * kIdsPerSector, kFreeSect);
    chain(miniFat, 0, p.miniSectors);
    return idBytes(miniFat);
}

// Directory: root entry (owner of the mini stream), the stream, two unused entries.
std::string directorySector(const SectorPlan& p, const QString& name) {
    std::string dir;
    dir += dirEntry(QStringLiteral("Root Entry"), 5, 1, p.miniStreamSectors ? 0 : kEndOfChain,
                    p.miniSectors * kMiniSector);
    dir +=
        dirEntry(name, 2, kNoStream, p.size == 0 ? kEndOfChain : 0, static_cast<uint32_t>(p.size));
    dir += dirEntry(QString(), 0, kNoStream, 0, 0);
    dir += dirEntry(QString(), 0, kNoStream, 0, 0);
    return dir;
}

// DIFAT: the FAT sectors beyond the header's 109, 127 to a sector plus a link.
std::string difatSectors(const SectorPlan& p) {
    std::string out;
    for (uint32_t d = 0; d < p.layout.difatSectors; ++d) {
        std::string difat(kSector, '\0');
        for (uint32_t i = 0; i < kIdsPerSector - 1; ++i) {
            const uint64_t fatIndex = kHeaderDifat + uint64_t(d) * (kIdsPerSector - 1) + i;
            uint32_t id = kFreeSect;
            if (fatIndex < p.layout.fatSectors) id = p.firstFat + static_cast<uint32_t>(fatIndex);
            put32(difat, 4 * size_t{i}, id);
        }
        const bool last = d + 1 == p.layout.difatSectors;
        put32(difat, kSector - 4, last ? kEndOfChain : p.firstDifat + d + 1);
        out += difat;
    }
    return out;
}

}  // namespace

bool CompoundFile::parts(const QString& name, uint64_t size, std::string& head, std::string& tail,
                         std::string* error) {
    if (std::string refusal = streamRefusal(name, size); !refusal.empty()) {
        if (error) *error = std::move(refusal);
        return false;
    }
    const SectorPlan plan = planSectors(size);
    head = headerSector(plan);
    // The stream's bytes follow the head; the tail starts with their padding.
    tail.clear();
    const size_t rest = static_cast<size_t>(size % kSectorSize);
    if (rest) tail.append(kSectorSize - rest, '\0');
    tail += miniFatSectors(plan);
    tail += directorySector(plan, name);
    tail += idBytes(fatOf(plan));
    tail += difatSectors(plan);
    return true;
}

namespace {

bool writeAll(QIODevice& out, const char* p, size_t size, std::string* error) {
    qint64 left = static_cast<qint64>(size);
    while (left > 0) {
        const qint64 n = out.write(p, left);
        if (n <= 0) {
            if (error)
                *error = "writing the compound document failed: " + out.errorString().toStdString();
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Writes what it is handed on a thread of its own, a piece at a time, so the
// next piece is made while one is written. Only that thread writes to the
// device until finish(); a few pieces at most wait, so memory stays bounded.
class WriteBehind {
public:
    explicit WriteBehind(QIODevice& out) : out_(out), thread_([this] { run(); }) {}
    ~WriteBehind() { stop(); }
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // False once a write has failed.
    bool put(const char* data, size_t size) {
        while (size > 0) {
            if (!filling_.bytes.size()) filling_.bytes = LargeBlock(kPiece);
            const size_t n = std::min(size, kPiece - filling_.used);
            std::memcpy(filling_.bytes.as<char>() + filling_.used, data, n);
            filling_.used += n;
            data += n;
            size -= n;
            if (filling_.used == kPiece && !handOver()) return false;
        }
        return true;
    }
    // Everything written; false with `error` set when a write failed.
    bool finish(std::string* error) {
        if (filling_.used) handOver();
        stop();
        if (failed_ && error) *error = error_;
        return !failed_;
    }

private:
    // A piece is one huge page; one is filled while another is written and
    // two more wait.
    static constexpr size_t kPiece = LargeBlock::kHugePage;
    static constexpr size_t kWaiting = 2;
    struct Piece {
        LargeBlock bytes;
        size_t used = 0;
    };

    bool handOver() {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [this] { return failed_ || full_.size() < kWaiting; });
        if (failed_) return false;
        full_.push_back(std::move(filling_));
        filling_ = Piece();
        if (!spare_.empty()) {
            filling_ = std::move(spare_.back());
            spare_.pop_back();
        }
        work_.notify_one();
        return true;
    }
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        work_.notify_one();
        if (thread_.joinable()) thread_.join();
    }
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_.wait(lock, [this] { return closing_ || !full_.empty(); });
            if (full_.empty()) return;
            Piece piece = std::move(full_.front());
            full_.pop_front();
            const bool skip = failed_;
            lock.unlock();
            std::string why;
            const bool ok = skip || writeAll(out_, piece.bytes.as<char>(), piece.used, &why);
            piece.used = 0;
            lock.lock();
            if (!ok) {
                failed_ = true;
                error_ = why;
            }
            spare_.push_back(std::move(piece));
            room_.notify_one();
        }
    }

    QIODevice& out_;
    Piece filling_;
    std::mutex mutex_;
    std::condition_variable work_, room_;
    std::deque<Piece> full_;
    std::vector<Piece> spare_;
    bool closing_ = false, failed_ = false;
    std::string error_;
    std::thread thread_;  // last: it starts once the rest is there
};

}  // namespace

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

bool CompoundFile::write(QIODevice& out, const QString& name, const std::string& data,
                         std::string* error) {
    std::string head, tail;
    if (!parts(name, data.size(), head, tail, error)) return false;
    // The stream is written from where it lies: no second copy of a large workbook.
    return writeAll(out, head.data(), head.size(), error) &&
           writeAll(out, data.data(), data.size(), error) &&
           writeAll(out, tail.data(), tail.size(), error);
}

bool CompoundFile::writeStreamed(QIODevice& out, const QString& name, uint64_t size,
                                 const std::function<bool(const StreamSink&)>& body,
                                 std::string* error) {
    std::string head, tail;
    if (!parts(name, size, head, tail, error)) return false;
    if (!writeAll(out, head.data(), head.size(), error)) return false;
    uint64_t written = 0;
    bool sinkFailed = false;
    bool made = false;
    {
        WriteBehind behind(out);
        const StreamSink sink = [&](const char* data, size_t n) {
            if (written + n > size) {
                if (error) *error = "the stream is longer than announced";
                sinkFailed = true;
                return false;
            }
            if (!behind.put(data, n)) return false;
            written += n;
            return true;
        };
        made = body(sink);
        std::string failure;
        if (!behind.finish(&failure)) {
            if (error) *error = failure;
            return false;
        }
    }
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
