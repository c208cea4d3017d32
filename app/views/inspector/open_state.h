// Which folds of the inspector are open: the keys of the open sections and
// cards in the stored "inspOpen" text, joined by "," in ascending order.
// A key names a kind of section, not a track.
#pragma once

#include <QString>

namespace zuvo::app {

class WindowState;

// Whether `key` is one of the non-empty parts of `raw`.
bool isOpen(const QString& raw, const QString& key);
// `raw` with `key` added when absent and removed when present, as a sorted
// list without duplicates or empty parts.
QString toggledOpen(const QString& raw, const QString& key);

bool isOpen(const WindowState& state, const QString& key);
void toggleOpen(WindowState& state, const QString& key);

} // namespace zuvo::app
