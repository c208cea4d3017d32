// The self-test's texts check over copies of the tables, and its line.
#include <gtest/gtest.h>

#include <vector>

#include "checks/selftest.h"
#include "shell/core/lang.h"

using namespace zuvo::app;
using namespace zuvo::app::checks;

TEST(Selftest, EveryTextOfTheTablesIsPresent) { EXPECT_EQ(missingTexts(kTextTables), QStringList()); }

TEST(Selftest, MissingTextsAreNamedByLanguageThenKey) {
    // Copies of the tables: "play" loses its English text, "stop" keeps only Romanian.
    std::vector<std::vector<TextRow>> copies;
    for (const auto& table : kTextTables) {
        std::vector<TextRow> rows(table.begin(), table.end());
        for (TextRow& row : rows) {
            if (row.key == K::play) row.texts[std::size_t(Lang::en)] = nullptr;
            if (row.key == K::stop) row.texts[std::size_t(Lang::en)] = row.texts[std::size_t(Lang::es)] = nullptr;
        }
        copies.push_back(std::move(rows));
    }
    std::vector<std::span<const TextRow>> spans(copies.begin(), copies.end());
    EXPECT_EQ(missingTexts(spans), QStringList({"lipsește en.play", "lipsește en.stop", "lipsește es.stop"}));
}

TEST(Selftest, SummaryLine) {
    EXPECT_EQ(selftestLine({}), "SELFTEST OK");
    EXPECT_EQ(selftestLine({"ZUVO_FIXTURES nesetat"}), "SELFTEST FAIL: [\"ZUVO_FIXTURES nesetat\"]");
}
