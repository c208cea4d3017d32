#include "resolve/source_facts.h"

#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFile>

#include "base/riff.h"
#include "model/files/source_stamp.h"

namespace zuvo::app {

namespace {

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
    riff::Reader riff(f.size(),
                      [&f](std::int64_t at, char* into, std::int64_t n) { return f.seek(at) ? f.read(into, n) : -1; });
    if (!riff.isWave()) return std::nullopt;
    while (const std::optional<riff::Chunk> chunk = riff.next()) {
        if (!chunk->is("fmt ")) continue;
        const std::optional<riff::Format> format = riff.format(*chunk);
        if (!format || format->channels < 1) return std::nullopt;
        return format->channels;
    }
    return std::nullopt;
}

} // namespace zuvo::app
