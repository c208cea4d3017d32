// libFuzzer entry: the bytes as a WAV file whose iXML chunk names its
// tracks.

#include "checks/ixml_reader.h"
#include "fuzz/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = zuvo::app::fuzz::memoryFile(data, size);
    if (!path.isEmpty()) (void)zuvo::app::checks::ixmlTracks(path);
    return 0;
}
