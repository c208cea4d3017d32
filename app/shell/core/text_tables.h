// The text tables: each row gives one key's text in Romanian, English and
// Spanish. The tables themselves are generated (text_tables.cpp).
#pragma once

#include <array>
#include <span>

#include "shell/core/text_keys.h"

namespace zuvo::app {

struct TextRow {
    K key;
    // Indexed by Lang; a null text means the table lacks the key in that
    // language.
    std::array<const char16_t*, 3> texts;
};

enum class TextTable {
    strings,
    strings2,
    strings3,
    strings5,
    strings6,
    strings7,
    strings8,
    strings9,
    strings10,
    strings11,
    strings12,
    strings13,
};
inline constexpr int kTextTableCount = 12;

extern const std::array<std::span<const TextRow>, kTextTableCount> kTextTables;

} // namespace zuvo::app
