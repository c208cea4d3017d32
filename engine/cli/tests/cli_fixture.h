#pragma once
// The folder, source files and request files the command-line tests share.

#include "cli/tests/run_cli.h"
#include "core/tests/render_sources.h"
#include "core/tests/temp_dir.h"
#include "core/wav.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace zuvo::test {

class CliTest : public ::testing::Test {
protected:
    TempDir dir;

    std::string p(const std::string& name) const { return (dir.path() / name).string(); }

    // The channels as a 48 kHz float WAV file in the folder; returns its path.
    std::string wav(const std::string& name, std::vector<std::vector<float>> channels) {
        Audio audio;
        audio.rate = 48000;
        audio.channels = std::move(channels);
        return write_source(p(name), audio);
    }

    // {"contract":…,"tracks":[<tracks>]<extra>} in the folder; returns its path.
    std::string request_file(const std::string& name, const std::string& tracks, const std::string& extra = "",
                             const std::string& contract = "zuvo.contract/0") {
        std::ofstream(p(name)) << R"({"contract":")" << contract << R"(","tracks":[)" << tracks << "]" << extra
                               << "}";
        return p(name);
    }
};

} // namespace zuvo::test
