#include "resolve/source_facts.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFile>

#include "model/files/source_stamp.h"

namespace zuvo::app {

namespace {

std::uint32_t u32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t(b[3]) << 24;
}

class SystemFacts final : public SourceFacts {
public:
    bool isRegularFile(const QString& path) const override {
        if (!QDir::isAbsolutePath(path)) return false;
        std::error_code ec;
        return std::filesystem::is_regular_file(std::filesystem::path(QFile::encodeName(path).toStdString()), ec);
    }
    std::optional<int> wavChannels(const QString& path) const override { return readWavChannels(path); }
    std::optional<QString> stamp(const QString& path) const override { return sourceStamp(path); }
};

} // namespace

const SourceFacts& SourceFacts::system() {
    static const SystemFacts facts;
    return facts;
}

std::optional<int> readWavChannels(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    char head[12];
    if (f.read(head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return std::nullopt;
    // Walk the chunks up to "fmt "; its channel count follows the format tag.
    char chunk[8];
    while (f.read(chunk, 8) == 8) {
        const qint64 len = u32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            char fmt[4];
            if (len < 16 || f.read(fmt, 4) != 4) return std::nullopt;
            const int channels = static_cast<unsigned char>(fmt[2]) | static_cast<unsigned char>(fmt[3]) << 8;
            return channels > 0 ? std::optional<int>(channels) : std::nullopt;
        }
        if (!f.seek(f.pos() + len + (len & 1))) return std::nullopt;
    }
    return std::nullopt;
}

} // namespace zuvo::app
