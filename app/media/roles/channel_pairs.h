#pragma once
// Stereo pairs in multichannel files: neighbouring channels that the file's
// iXML metadata marks as left and right of one source.

#include <map>

namespace zuvo::app {

struct WavProbe;

struct ChannelPairs {
    // Left channel index → right channel index (always the next one); empty
    // unless the names come from iXML and the file has more than 2 channels.
    // Functions "L…"/"R…" with equal rests pair; two non-empty functions
    // that do not match never pair; otherwise names with a common base do.
    static std::map<int, int> detect(const WavProbe& probe);
};

} // namespace zuvo::app
