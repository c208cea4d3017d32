#pragma once
// The system's open and write, carried on when a signal interrupts them.

#include <sys/types.h>

#include <cstddef>

namespace zuvo::app {

// open(2) with `flags` as given, tried again while a signal interrupts it.
int openRetrying(const char* path, int flags, mode_t mode = 0);
// The same, openat(2) in the folder `dir`.
int openAtRetrying(int dir, const char* path, int flags, mode_t mode = 0);

// write(2) of all `size` bytes at `data`; false, with errno set, when a
// write fails.
bool writeAll(int fd, const char* data, size_t size);

} // namespace zuvo::app
