/*
 * Reads and writes a small JSON file of kernel times, one record per thread count, bound to an
 * identity string for the engine and processor. Both the lookup and the store go through
 * read_kept, which yields either the whole list of records or nothing, so a doubtful file counts
 * as absent. The store puts its new record in front of those read back and writes the file anew.
 * The key names and the number of keys written must match what the reading side demands.
 */
#include "core/kept_kernels.h"

#include "core/fileio.h"
#include "core/json_reader.h"
#include "core/json_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#ifndef ZUVO_ENGINE_VERSION
// A build that sets no version goes by "dev", so two such builds are told apart only by the other
// parts of the identity.
#define ZUVO_ENGINE_VERSION "dev"
#endif

namespace zuvo {

namespace {

// A kernel's time in nanoseconds, as far as any processor can take.
constexpr double kMostNanoseconds = 1e6;
constexpr std::size_t kMostThreads = 4096;

struct Kept {
    std::size_t threads = 0;
    KernelTimes times;
};

// Three processor queries give 16 bytes of the name each, 48 in all, stored in order in `regs`.
// Another architecture, or a processor without these queries, gives "unknown".
std::string processor_model() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned regs[12] = {};
    unsigned top = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0x80000000u, &top, &b, &c, &d) && top >= 0x80000004u) {
        for (unsigned k = 0; k < 3; ++k)
            __get_cpuid(0x80000002u + k, &regs[4 * k], &regs[4 * k + 1], &regs[4 * k + 2], &regs[4 * k + 3]);
        // One byte longer than the registers and zeroed, so the text ends even when the name fills
        // all 48 bytes.
        char text[sizeof regs + 1] = {};
        std::memcpy(text, regs, sizeof regs);
        const std::string_view model(text);
        // Padding spaces at either end are cut; a name of nothing but spaces comes back empty.
        const std::size_t first = model.find_first_not_of(' ');
        if (first == std::string_view::npos)
            return {};
        return std::string(model.substr(first, model.find_last_not_of(' ') - first + 1));
    }
#endif
    return "unknown";
}

// Zero, negatives, NaN and infinities are refused; the upper bound itself passes.
bool in_range(double ns) { return std::isfinite(ns) && ns > 0.0 && ns <= kMostNanoseconds; }

std::optional<double> number(const json::Node& node) {
    switch (node.kind) {
    case json::Kind::Float: return node.float_value;
    case json::Kind::Uint: return static_cast<double>(node.uint_value);
    default: return std::nullopt;
    }
}

// The member `key` of an object, when it is there once.
const json::Node* member(const json::Node& object, std::string_view key) {
    const json::Node* found = nullptr;
    for (std::size_t i = 0; i < object.keys.size(); ++i) {
        if (object.keys[i] != key)
            continue;
        // A second match makes the key count as absent, so a file with doubled keys is refused
        // rather than read by its first or last value.
        if (found)
            return nullptr;
        found = &object.items[i];
    }
    return found;
}

// Exactly three keys, each looked up by its own name, leave no room for an unknown or repeated
// one.
std::optional<Kept> read_record(const json::Node& node) {
    if (node.kind != json::Kind::Object || node.keys.size() != 3)
        return std::nullopt;
    const json::Node* threads = member(node, "threads");
    if (!threads || threads->kind != json::Kind::Uint || threads->uint_value == 0 ||
        threads->uint_value > kMostThreads)
        return std::nullopt;
    Kept kept{static_cast<std::size_t>(threads->uint_value)};
    for (const auto& [key, field] : {std::pair{"true_peak", &KernelTimes::true_peak},
                                     std::pair{"filters", &KernelTimes::filters}}) {
        const json::Node* value = member(node, key);
        const std::optional<double> ns = value ? number(*value) : std::nullopt;
        if (!ns || !in_range(*ns))
            return std::nullopt;
        kept.times.*field = *ns;
    }
    return kept;
}

// The records of the file in `dir`, when it proves itself for `identity`.
std::optional<std::vector<Kept>> read_kept(const std::filesystem::path& dir, std::string_view identity) {
    const std::filesystem::path path = dir / kKeptKernelsName;
    struct stat st {};
    // lstat does not follow a symbolic link, so a link under this name is refused even when it
    // points to a regular file.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    auto text = read_text_file(path, kMaxKeptKernelsBytes);
    if (!text)
        return std::nullopt;
    auto doc = json::Document::parse(*text);
    if (!doc)
        return std::nullopt;
    const json::Node& root = doc->root();
    if (root.kind != json::Kind::Object || root.keys.size() != 3)
        return std::nullopt;
    const json::Node* format = member(root, "format");
    const json::Node* made_by = member(root, "identity");
    const json::Node* records = member(root, "times");
    if (!format || format->kind != json::Kind::Uint || format->uint_value != kKeptKernelsFormat || !made_by ||
        made_by->kind != json::Kind::String || made_by->text != identity || !records ||
        records->kind != json::Kind::Array || records->items.size() > kMaxKeptThreadCounts)
        return std::nullopt;
    std::vector<Kept> kept;
    for (const json::Node& node : records->items) {
        auto record = read_record(node);
        // One bad record, or a thread count seen twice, discards the whole file, not just that
        // record.
        if (!record || std::any_of(kept.begin(), kept.end(),
                                   [&](const Kept& k) { return k.threads == record->threads; }))
            return std::nullopt;
        kept.push_back(*record);
    }
    return kept;
}

} // namespace

std::string kernels_identity() {
    // Counts the configured processors, not those online; a failed query (-1) is raised to 1.
    return std::string("zuvo-cli ") + ZUVO_ENGINE_VERSION + ", format " + std::to_string(kKeptKernelsFormat) + ", " +
           kernel_names() + ", " + processor_model() + ", " + std::to_string(std::max(::sysconf(_SC_NPROCESSORS_CONF), 1L)) +
           " processors";
}

std::optional<KernelTimes> kept_kernel_times(const std::filesystem::path& dir, std::size_t threads,
                                             std::string_view identity) {
    const auto kept = read_kept(dir, identity);
    if (!kept)
        return std::nullopt;
    for (const Kept& k : *kept)
        if (k.threads == threads)
            return k.times;
    return std::nullopt;
}

void keep_kernel_times(const std::filesystem::path& dir, std::size_t threads, const KernelTimes& times,
                       std::string_view identity) {
    // The same bounds as on reading, so no record is written that would be refused later. The
    // identity may take at most 4096 / 4 = 1024 bytes, which leaves room for the records under the
    // size limit.
    if (threads == 0 || threads > kMostThreads || !in_range(times.true_peak) || !in_range(times.filters) || identity.size() > kMaxKeptKernelsBytes / 4)
        return;
    if (!create_folders(dir))
        return;
    const std::filesystem::path path = dir / kKeptKernelsName;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return;
    // The new record goes first and the old one for the same count is skipped: a file holding 8,
    // 4, 2 becomes 4, 8, 2 after keeping 4. With 16 other counts on file, the last falls out. A
    // file of another identity contributes nothing and is replaced.
    std::vector<Kept> kept{{threads, times}};
    for (const Kept& k : read_kept(dir, identity).value_or(std::vector<Kept>{}))
        if (k.threads != threads && kept.size() < kMaxKeptThreadCounts)
            kept.push_back(k);
    JsonValue records = JsonValue::array();
    for (const Kept& k : kept) {
        JsonValue record = JsonValue::object();
        // Stored unsigned because read_record accepts only an unsigned count.
        record.set("threads", static_cast<std::uint64_t>(k.threads));
        record.set("true_peak", k.times.true_peak);
        record.set("filters", k.times.filters);
        records.push(std::move(record));
    }
    JsonValue file = JsonValue::object();
    file.set("format", static_cast<std::uint64_t>(kKeptKernelsFormat));
    file.set("identity", std::string(identity));
    file.set("times", std::move(records));
    (void)write_text_file(path, to_json_compact(file) + "\n");
}

} // namespace zuvo
