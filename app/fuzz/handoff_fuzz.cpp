// libFuzzer entry: the bytes as a Resolve hand-off (an inventory with its
// hand-off block). An id the check lets through names one plain file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "resolve/handoff/import_status.h"
#include "resolve/inventory.h"

namespace {

bool plainName(const QString& id) {
    if (id.isEmpty() || id.size() > 128 || id.startsWith(QLatin1Char('.'))) return false;
    for (const QChar c : id)
        if (c.unicode() > 127 ||
            (!c.isLetterOrNumber() && c != QLatin1Char('.') && c != QLatin1Char('_') && c != QLatin1Char('-')))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zuvo::app;
    const auto inventory =
        ResolveInventory::decode(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!inventory) return 0;
    (void)inventory->fps();
    for (const auto& track : inventory->audio_tracks) (void)trimSpacesTabs(track.name);
    if (inventory->handoff && isPlainHandoffId(inventory->handoff->id) && !plainName(inventory->handoff->id))
        std::abort();
    return 0;
}
