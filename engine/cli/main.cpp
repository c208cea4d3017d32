// zuvo-cli: one sub-command per run; a failure ends with the error line on
// standard error and exit status 2 (130 when cancelled).

#include "cli/cli.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

namespace {

// A closed standard descriptor would be taken by the next file opened: the
// cancel watcher would read a source, an error line would land in the mix.
// Each closed one of 0-2 is opened on /dev/null, lowest first.
void open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened == fd)
            continue;
        if (opened < 0 || ::dup2(opened, fd) != fd)
            std::_Exit(70); // nowhere safe to say so
        ::close(opened);
    }
}

} // namespace

int main(int argc, char** argv) {
    using namespace zuvo;
    open_standard_descriptors();
    // Buffers of a megabyte or more (the pieces sources are read in, the
    // mix's buffers) go back to the system when freed, instead of staying
    // with the heap as the allocator's moving threshold would have it. The
    // free room at a heap's top is kept up to 64 MiB: trimmed at every free,
    // the chain's smaller buffers were faulted in again each block (a fifth
    // of a cleaned render's time).
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
    const Args args(argv + 1, argv + argc);
    Status status;
    try {
        status = run(args);
    } catch (const std::bad_alloc&) {
        status = EngineError::make(ErrorCode::E_IO, "memorie insuficientă");
    } catch (const std::exception& e) {
        status = EngineError::make(ErrorCode::E_IO, std::string("eroare internă: ") + e.what());
    }
    std::fflush(stdout);
    if (!status.ok()) {
        emit_error(status.error());
        return exit_status(status.error().code);
    }
    return 0;
}
