// libFuzzer entry: the bytes as a render request file.

#include "core/contract.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)zuvo::read_request(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
