/*
 * Converts the video and Resolve references of a project to JSON and back. Each toJson() fills an
 * empty object and each fromJson() reads it through a FieldReader, so a key must be spelled the
 * same on both sides. Optional values that are unset are left out of the object.
 */
#include "model/project_refs.h"

namespace zuvo::app {

namespace {

// Writes no key for an unset value, rather than a null, so that absence itself means unset when
// read back.
void put(Json& j, const char* key, const std::optional<QString>& v) {
    if (v)
        j[key] = toJson(*v);
}

void put(Json& j, const char* key, const std::optional<std::int64_t>& v) {
    if (v)
        j[key] = *v;
}

} // namespace

Json VideoRef::toJson() const {
    Json j = Json::object();
    j["path"] = app::toJson(path);
    j["offsetSamples"] = offsetSamples;
    return j;
}

VideoRef VideoRef::fromJson(const Json& v) {
    const FieldReader r(v, "video");
    // The values are given by position, so they must stay in the order in which VideoRef takes
    // them.
    return {r.text("path"), r.int64("offsetSamples")};
}

Json ResolveRef::toJson() const {
    Json j = Json::object();
    j["project"] = app::toJson(project);
    j["timeline"] = app::toJson(timeline);
    j["startTimecode"] = app::toJson(startTimecode);
    j["frameRate"] = frameRate;
    j["frames"] = frames;
    put(j, "originFrame", originFrame);
    put(j, "handoffID", handoffID);
    put(j, "returnDir", returnDir);
    put(j, "rangeIn", rangeIn);
    put(j, "rangeOut", rangeOut);
    put(j, "destProjectID", destProjectID);
    put(j, "destTimelineID", destTimelineID);
    put(j, "stateDir", stateDir);
    // An empty list is still written, as [], and so stays distinct from an unset one.
    if (imported)
        j["imported"] = *imported;
    return j;
}

ResolveRef ResolveRef::fromJson(const Json& v) {
    const FieldReader r(v, "resolve");
    ResolveRef ref;
    ref.project = r.text("project");
    ref.timeline = r.text("timeline");
    ref.startTimecode = r.text("startTimecode");
    ref.frameRate = r.number("frameRate");
    ref.frames = r.int64("frames");
    ref.originFrame = r.optInt64("originFrame");
    ref.handoffID = r.optText("handoffID");
    ref.returnDir = r.optText("returnDir");
    ref.rangeIn = r.optInt64("rangeIn");
    ref.rangeOut = r.optInt64("rangeOut");
    ref.destProjectID = r.optText("destProjectID");
    ref.destTimelineID = r.optText("destTimelineID");
    ref.stateDir = r.optText("stateDir");
    // A list that is not found leaves the optional unset; one that is found must be an array, or
    // the whole read ends with a DecodeError.
    if (const Json* list = r.find("imported")) {
        if (!list->is_array())
            throw DecodeError("\"imported\": a list is expected");
        std::vector<std::int64_t> counts;
        for (const Json& n : *list)
            counts.push_back(jsonInt64(n, "imported"));
        ref.imported = std::move(counts);
    }
    return ref;
}

} // namespace zuvo::app
