// The pairs check's own expectation of the import's layout.
#include <gtest/gtest.h>

#include "checks/pairs_check.h"

using namespace zuvo::app::checks;

namespace {

// "name|function" per channel.
std::vector<IxTrack> list(std::initializer_list<const char*> entries) {
    std::vector<IxTrack> out;
    for (const char* e : entries) {
        // "a|L" gives name "a" and function "L"; "c|" gives an empty function.
        const QStringList parts = QString::fromUtf8(e).split(QLatin1Char('|'));
        // The size is read before the entry is added, so indices run 1, 2, 3 in list order, while
        // the expected layouts count channels from 0.
        out.push_back({std::int64_t(out.size() + 1), parts.value(0), parts.value(1)});
    }
    return out;
}

} // namespace

TEST(PairsLayout, Table) {
    struct Case {
        const char* what;
        std::vector<IxTrack> ix;
        std::vector<LayoutEntry> layout;
    };
    // {0, 1} is a pair of channels and {2, {}} a channel alone. In the "L2/R2" case channels 0 and
    // 1 pair, while L1 and R2 differ in number and stay single. In the one-sided case the names
    // MicL and MicR would pair, but a single function is enough to rule names out. The accented
    // stems look alike, yet one has a composed letter and the other a combining accent, so they do
    // not match.
    const std::vector<Case> cases = {
        {"functions L/R pair whatever the names", list({"a|L", "b|R", "c|"}), {{0, 1}, {2, {}}}},
        {"L2/R2 pair, L1/R2 do not", list({"a|L2", "b|R2", "c|L1", "d|R2"}), {{0, 1}, {2, {}}, {3, {}}}},
        {"names pair without functions", list({"BoomL|", "BoomR|", "x|"}), {{0, 1}, {2, {}}}},
        {"lower-case l/r", list({"mic l|", "mic r|", "x|"}), {{0, 1}, {2, {}}}},
        {"one-character names do not pair", list({"L|", "R|", "x|"}), {{0, {}}, {1, {}}, {2, {}}}},
        {"names of different lengths", list({"MicL|", "MikeR|", "x|"}), {{0, {}}, {1, {}}, {2, {}}}},
        {"different stems", list({"MicL|", "MikR|", "x|"}), {{0, {}}, {1, {}}, {2, {}}}},
        {"a function on one side only decides by functions",
         list({"MicL|L", "MicR|", "x|"}),
         {{0, {}}, {1, {}}, {2, {}}}},
        {"a last channel with function L is mono", list({"a|", "b|", "c|L"}), {{0, {}}, {1, {}}, {2, {}}}},
        {"reversed order does not pair", list({"a|R", "b|L", "c|"}), {{0, {}}, {1, {}}, {2, {}}}},
        {"characters, not code units: accented stems",
         list({"Mic\u00e9L|", "Mice\u0301R|", "x|"}),
         {{0, {}}, {1, {}}, {2, {}}}},
        {"pairs back to back", list({"aL|", "aR|", "b|L", "c|R"}), {{0, 1}, {2, 3}}},
    };
    for (const Case& c : cases) EXPECT_EQ(expectedLayout(c.ix), c.layout) << c.what;
    // No tracks give an empty layout.
    EXPECT_TRUE(expectedLayout({}).empty());
}
