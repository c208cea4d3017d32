#include "model/records/project_refs.h"

namespace zuvo::app {

Json VideoRef::toJson() const {
    Json j = Json::object();
    j["path"] = app::toJson(path);
    j["offsetSamples"] = offsetSamples;
    return j;
}

VideoRef VideoRef::fromJson(const Json& v) {
    const FieldReader r(v, "video");
    return {r.text("path"), r.int64("offsetSamples")};
}

Json ResolveRef::toJson() const {
    Json j = Json::object();
    j["project"] = app::toJson(project);
    j["timeline"] = app::toJson(timeline);
    j["startTimecode"] = app::toJson(startTimecode);
    j["frameRate"] = frameRate;
    j["frames"] = frames;
    putOptional(j, "originFrame", originFrame);
    putOptional(j, "handoffID", handoffID);
    putOptional(j, "returnDir", returnDir);
    putOptional(j, "rangeIn", rangeIn);
    putOptional(j, "rangeOut", rangeOut);
    putOptional(j, "destProjectID", destProjectID);
    putOptional(j, "destTimelineID", destTimelineID);
    putOptional(j, "stateDir", stateDir);
    putOptional(j, "imported", imported);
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
    if (const Json* list = r.find("imported"))
        ref.imported = jsonList(*list, "imported", [](const Json& n) { return jsonInt64(n, "imported"); });
    return ref;
}

} // namespace zuvo::app
