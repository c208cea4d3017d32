// libFuzzer entry: the bytes as the start of an executable whose Mach-O
// header lists its architectures.

#include <cstddef>
#include <cstdint>

#include "Update/macho_arch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)zuvo::app::MachOArch::architectures(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
