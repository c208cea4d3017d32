// libFuzzer entry: the bytes as the update feed's document. What decodes
// offers a version that can name a file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Update/update_feed.h"

namespace {

// At most 32 ASCII letters, digits, ".", "+" and "-".
bool namesAFile(const QString& version) {
    if (version.size() > 32) return false;
    for (const QChar c : version)
        if (c.unicode() > 127 ||
            (!c.isLetterOrNumber() && c != QLatin1Char('.') && c != QLatin1Char('+') && c != QLatin1Char('-')))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto info =
        zuvo::app::decodeFeed(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!info) return 0;
    (void)info->macDownload();
    (void)info->macSha256();
    if (!namesAFile(info->offeredVersion())) std::abort();
    return 0;
}
