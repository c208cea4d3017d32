/*
 * Walks the channels once in ascending order and tests each against its next neighbour; functions
 * decide first, and names count only where at least one of the two functions is empty.
 */
#include "media/roles/channel_pairs.h"

#include "model/records/engine_answers.h"
#include "model/records/track.h"

namespace zuvo::app {

std::map<int, int> ChannelPairs::detect(const WavProbe& p) {
    std::map<int, int> pairs;
    if (p.names_source != QStringLiteral("ixml") || p.channels <= 2) return pairs;
    // A missing list, a list shorter than the channel count and an unset entry all read as an
    // empty function.
    const auto function = [&p](int i) {
        if (!p.functions || i >= int(p.functions->size()) || !(*p.functions)[i]) return QString();
        return *(*p.functions)[i];
    };
    const auto name = [&p](int i) -> std::optional<QString> {
        return i < int(p.names.size()) ? p.names[i] : std::nullopt;
    };
    int j = 0;
    while (j + 1 < p.channels) {
        const QString l = function(j), r = function(j + 1);
        bool pair = false;
        // "LBOOM" and "RBOOM" both leave "BOOM" and pair.
        if (l.startsWith('L') && r.startsWith('R') && l.mid(1) == r.mid(1)) {
            pair = true;
        } else if (l.isEmpty() || r.isEmpty()) {
            const auto nl = name(j), nr = name(j + 1);
            pair = nl && nr && Track::commonBase(*nl, *nr).has_value();
        }
        if (pair) {
            pairs[j] = j + 1;
            // Steps past both channels, so none lands in two pairs.
            j += 2;
        } else {
            ++j;
        }
    }
    return pairs;
}

} // namespace zuvo::app
