/*
 * Repeats opens and writes that a signal cuts short with EINTR, so callers see just the other
 * errors, with errno as the failed call left it.
 */
#include "base/posix_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zuvo::app {

int openAtRetrying(int dir, const char* path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::openat(dir, path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int openRetrying(const char* path, int flags, mode_t mode) { return openAtRetrying(AT_FDCWD, path, flags, mode); }

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take fewer bytes than asked; the next round starts after those.
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace zuvo::app
