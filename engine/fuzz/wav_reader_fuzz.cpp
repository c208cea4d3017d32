// libFuzzer entry: the bytes as a WAV file, probed and read whole and by a
// channel selection.

#include "core/wav.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A file in memory: the reader sees a regular file and no disk is used.
    static const int fd = memfd_create("wav", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    (void)zuvo::probe_wav(path);
    (void)zuvo::read_wav_sel(path, {});
    (void)zuvo::read_wav_sel(path, {1, 0});
    return 0;
}
