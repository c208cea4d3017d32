// A render request as the benchmarks hand it to the engine: its tracks,
// cache folder and master bus as JSON, and the command line that renders it.
#pragma once

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zuvo::bench {

struct RequestTrack {
    std::string id;
    std::string source; // a file of the sources' folder
    std::string role = "dialogue";
    std::string chain; // none when empty
    long long start = 0, trim_start = 0, trim_len = -1;
};

// With `cache`, the chains' cache folder; with `master`, the bus's object.
inline std::string request_json(const std::vector<RequestTrack>& tracks, const std::filesystem::path& sources,
                                const std::optional<std::filesystem::path>& cache, const std::string& master = "") {
    std::ostringstream out;
    out << R"({"contract":"zuvo.contract/0")";
    if (cache) out << R"(,"cache_dir":")" << cache->string() << '"';
    if (!master.empty()) out << R"(,"master":)" << master;
    out << R"(,"tracks":[)";
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const RequestTrack& t = tracks[i];
        out << (i ? "," : "") << R"({"id":")" << t.id << R"(","path":")" << (sources / t.source).string()
            << R"(","role":")" << t.role << R"(","start_sample":)" << t.start;
        if (t.trim_start > 0) out << R"(,"trim_start":)" << t.trim_start;
        if (t.trim_len >= 0) out << R"(,"trim_len":)" << t.trim_len;
        if (!t.chain.empty()) out << R"(,"chain":)" << t.chain;
        out << "}";
    }
    out << "]}";
    return out.str();
}

// The engine's render of `spec` into `out`, telling its progress, with each
// of `outputs` ("--report", "--peaks", "--stems", "--wave-dir") written
// there too.
inline std::vector<std::string> render_args(const std::string& engine, const std::filesystem::path& spec,
                                            const std::filesystem::path& out,
                                            const std::vector<std::string>& outputs = {}) {
    std::vector<std::string> args{engine,        "render",         "--spec",
                                  spec.string(), "--out",          (out / "mix.wav").string(),
                                  "--progress",  "--cache-max-mb", "100000"};
    for (const std::string& o : outputs) {
        const std::string name = o == "--report"     ? "report.json"
                                 : o == "--peaks"    ? "peaks.json"
                                 : o == "--wave-dir" ? "wave"
                                                     : o.substr(2);
        args.insert(args.end(), {o, (out / name).string()});
    }
    return args;
}

} // namespace zuvo::bench
