#include "cli/cli.h"
#include "core/fixtures.h"

#include <cstdio>

namespace zuvo {

Status cmd_fixtures(const Args& args) {
    const auto dir = arg(args, "--dir");
    if (!dir) return EngineError::make(ErrorCode::E_SPEC, "--dir lipsește");
    ZUVO_TRY(write_fixtures(*dir));
    const std::string line = "fixture-uri scrise în " + *dir + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    return {};
}

} // namespace zuvo
