// libFuzzer entry: the bytes as an AIFF or AIFF-C file's header.

#include "fuzz/memory_file.h"
#include "media/import/aiff_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = zuvo::app::fuzz::memoryFile(data, size);
    if (path.isEmpty()) return 0;
    const auto read = zuvo::app::AiffHeader::read(path);
    if (read) {
        (void)read->uncompressed();
        (void)read->decodedFrames();
    }
    return 0;
}
