#pragma once
// Writer of a compound document (structured storage, version 3, 512-byte
// sectors) holding one stream; the container of legacy Excel workbooks.
// Threading: pure functions, any thread.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class QIODevice;

namespace ostrel {

class CompoundFile {
public:
    static constexpr uint32_t kSectorSize = 512;
    static constexpr uint32_t kMiniSectorSize = 64;
    // Streams below this size live in the mini stream.
    static constexpr uint32_t kMiniStreamCutoff = 4096;
    // Stream names hold at most 31 UTF-16 units.
    static constexpr int kMaxNameLength = 31;

    // The whole document for one stream `name` holding `data`.
    // False (with `error` set) for a bad name or a stream too large for version 3.
    static bool build(const QString& name, const std::string& data, std::string& document,
                      std::string* error = nullptr);
    // Writes the document to `out`; false with `error` set when writing fails.
    static bool write(QIODevice& out, const QString& name, const std::string& data,
                      std::string* error = nullptr);

    // Writes the document with a stream of `size` bytes that `body` hands to
    // the sink piece by piece as it makes them; false (with `error` set) when
    // the body fails, gives another number of bytes, or writing fails.
    using StreamSink = std::function<bool(const char* data, size_t size)>;
    static bool writeStreamed(QIODevice& out, const QString& name, uint64_t size,
                              const std::function<bool(const StreamSink&)>& body,
                              std::string* error = nullptr);

    // FAT and DIFAT sectors needed for `otherSectors` sectors of content.
    struct FatLayout {
        uint32_t fatSectors = 0;
        uint32_t difatSectors = 0;
    };
    static FatLayout fatLayout(uint32_t otherSectors);

private:
    // Everything before the stream's bytes (the header sector) and after them.
    static bool parts(const QString& name, uint64_t size, std::string& head, std::string& tail,
                      std::string* error);
};

}  // namespace ostrel
