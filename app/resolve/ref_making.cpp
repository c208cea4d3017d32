/*
 * Builds a ResolveRef from an inventory, either alone or as part of a built edit. The edit path
 * starts from the inventory path and then overwrites rate and length with the edit's own values,
 * so a field set in the shared step reaches both kinds of reference. Both take their length from
 * frameSpan.
 */
#include "resolve/ref_making.h"

#include <limits>

namespace zuvo::app {

std::int64_t frameSpan(std::int64_t a, std::int64_t b) {
    std::int64_t d = 0;
    // The builtin gives true when b − a does not fit. That needs operands of opposite sign, so b >
    // a tells which end was passed: a = −2 with the largest b gives the maximum.
    if (!__builtin_sub_overflow(b, a, &d)) return d;
    return b > a ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

ResolveRef refFromNames(const ResolveInventory& inv) {
    ResolveRef ref;
    ref.project = inv.project;
    ref.timeline = inv.timeline.name;
    ref.startTimecode = inv.timeline.start_timecode;
    ref.frameRate = inv.fps();
    ref.frames = frameSpan(inv.timeline.start_frame, inv.timeline.end_frame);
    return ref;
}

ResolveRef refFromEdit(const BuiltEdit& edit) {
    ResolveRef ref = refFromNames(edit.inv);
    ref.frameRate = edit.fps;
    ref.frames = frameSpan(edit.originFrame, edit.rangeEnd);
    ref.originFrame = edit.originFrame;
    if (const auto& h = edit.inv.handoff) {
        ref.handoffID = h->id;
        ref.returnDir = h->return_dir;
        ref.stateDir = h->state_dir;
        if (h->range) {
            ref.rangeIn = h->range->in;
            ref.rangeOut = h->range->out;
        }
        if (h->destination) {
            ref.destProjectID = h->destination->project_id;
            ref.destTimelineID = h->destination->timeline_id;
        }
    }
    const ResolveEditReport& r = edit.report;
    // These counts carry no names, only positions, so reordering them changes what a saved
    // reference means.
    ref.imported = std::vector<std::int64_t>{r.clips,           r.tracks,         r.outOfRange,
                                             r.skippedNoSource, r.skippedMissing, r.skippedFormat};
    return ref;
}

} // namespace zuvo::app
