// The fuzz input as a file in memory: the readers see a regular file by a
// path and no disk is used.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include <QString>

namespace zuvo::app::fuzz {

// The path of a file holding exactly these bytes; empty when it cannot be
// made. The file is the same one for every input.
inline QString memoryFile(const std::uint8_t* data, std::size_t size) {
    static const int fd = memfd_create("fuzz", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return {};
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

} // namespace zuvo::app::fuzz
