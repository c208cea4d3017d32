/*
 * Converts the video and Resolve references to JSON and back, and tells which frame rates can
 * place clips. The Resolve reference uses one field list for both directions, with its import
 * counts handled after it. Reading does not apply the frame rate's range: an out-of-range number
 * decodes as it stands, and frameRateInRange has to be asked separately.
 */
#include "model/records/project_refs.h"

#include <cmath>

namespace zuvo::app {

// Both ends belong to the range: 1 and 48000 pass, 0.5 and 48001 do not, nor does NaN or an
// infinity.
bool frameRateInRange(double fps) { return std::isfinite(fps) && fps >= 1 && fps <= kProjectRateHz; }

Json VideoRef::toJson() const {
    Json j = Json::object();
    j["path"] = app::toJson(path);
    j["offsetSamples"] = offsetSamples;
    return j;
}

Decoded<VideoRef> VideoRef::fromJson(const Json& v) {
    FieldReader r(v, "video");
    VideoRef ref{r.text("path"), r.int64("offsetSamples")};
    return r.result(std::move(ref));
}

namespace {

// The stored fields of a Resolve reference, in the order they are written;
// the import counts follow them.
template <typename Ref, typename Field>
void eachRefField(Ref& ref, Field&& field) {
    // The member's type decides the rule: a std::optional one may be missing from the file, a
    // plain one may not.
    field("project", ref.project);
    field("timeline", ref.timeline);
    field("startTimecode", ref.startTimecode);
    field("frameRate", ref.frameRate);
    field("frames", ref.frames);
    field("originFrame", ref.originFrame);
    field("handoffID", ref.handoffID);
    field("returnDir", ref.returnDir);
    field("rangeIn", ref.rangeIn);
    field("rangeOut", ref.rangeOut);
    field("destProjectID", ref.destProjectID);
    field("destTimelineID", ref.destTimelineID);
    field("stateDir", ref.stateDir);
}

} // namespace

Json ResolveRef::toJson() const {
    Json j = Json::object();
    eachRefField(*this, [&](const char* key, const auto& value) { putField(j, key, value); });
    putOptional(j, "imported", imported);
    return j;
}

Decoded<ResolveRef> ResolveRef::fromJson(const Json& v) {
    FieldReader r(v, "resolve");
    ResolveRef ref;
    eachRefField(ref, [&](const char* key, auto& value) { r.read(key, value); });
    if (const Json* list = r.find("imported"))
        ref.imported = r.take(jsonList(*list, "imported", [](const Json& n) { return jsonInt64(n, "imported"); }));
    return r.result(std::move(ref));
}

} // namespace zuvo::app
