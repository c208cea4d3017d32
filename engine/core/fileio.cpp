#include "core/fileio.h"

#include <cerrno>
#include <cstdio>
#include <memory>

namespace zuvo {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

Result<std::string> read_text_file(const std::filesystem::path& path) {
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f) return EngineError::from_errno(errno);
    std::string text;
    char buf[65536];
    for (;;) {
        const std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
        text.append(buf, n);
        if (n < sizeof buf) break;
    }
    if (std::ferror(f.get())) return EngineError::from_errno(errno ? errno : EIO);
    return text;
}

Status write_text_file(const std::filesystem::path& path, std::string_view text) {
    std::FILE* raw = std::fopen(path.c_str(), "wb");
    if (!raw) return EngineError::from_errno(errno);
    FilePtr f(raw);
    if (std::fwrite(text.data(), 1, text.size(), raw) != text.size())
        return EngineError::from_errno(errno ? errno : EIO);
    if (std::fclose(f.release()) != 0) return EngineError::from_errno(errno ? errno : EIO);
    return {};
}

Status create_folders(const std::filesystem::path& dir) {
    if (dir.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return EngineError::from_system(ec);
    return {};
}

} // namespace zuvo
