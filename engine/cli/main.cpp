// zuvo-cli: one sub-command per run; a failure ends with the error line on
// standard error and exit status 2 (130 when cancelled).

#include "cli/cli.h"

#include <cstdio>
#include <exception>
#include <new>

int main(int argc, char** argv) {
    using namespace zuvo;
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
