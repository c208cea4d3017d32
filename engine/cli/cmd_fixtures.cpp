/*
 * Writes the fixtures into the required --dir folder and prints the confirmation line only once
 * that has succeeded.
 */
#include "cli/cli.h"
#include "core/fixtures.h"

#include <cstdio>

namespace zuvo {

Status cmd_fixtures(const Args& args) {
    const auto dir = required_arg(args, "--dir");
    ZUVO_TRY(dir);
    ZUVO_TRY(write_fixtures(*dir));
    const std::string line = "fixture-uri scrise în " + *dir + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    return {};
}

} // namespace zuvo
