/*
 * Writes and reads the project document as one JSON object. On the way out toJson asks each part
 * for its own JSON and encode prints the result; on the way in decode parses the bytes and
 * fromJson gathers the parts through one reader. Optional parts are written only when they are
 * held.
 */
#include "model/records/project_file.h"

#include "base/app_version.h"

namespace zuvo::app {

QString writingAppVersion() { return QString::fromLatin1(kZuvoVersion); }

Json ProjectFile::toJson() const {
    Json j = Json::object();
    j["format"] = app::toJson(format);
    j["app"] = app::toJson(app);
    Json list = Json::array();
    for (const Track& t : tracks) list.push_back(t.toJson());
    j["tracks"] = std::move(list);
    j["master"] = master.toJson();
    j["preview"] = preview;
    j["previewStart"] = previewStart;
    // An empty list is still written, as [], so absent and empty stay different.
    if (roleMaps) {
        Json maps = Json::array();
        for (const RoleMap& m : *roleMaps) maps.push_back(m.toJson());
        j["roleMaps"] = std::move(maps);
    }
    if (resolve) j["resolve"] = resolve->toJson();
    if (video) j["video"] = video->toJson();
    if (projectFile) j["projectFile"] = app::toJson(*projectFile);
    return j;
}

Decoded<ProjectFile> ProjectFile::fromJson(const Json& v) {
    FieldReader r(v, "project");
    ProjectFile f;
    f.format = r.text("format");
    r.check(f.format == kProjectFormat, "\"format\": not a document of this application");
    // Replaces the default, this build's version, with the one the file names.
    f.app = r.text("app");
    f.tracks = r.take(tracksFromJson(r.need("tracks")));
    f.master = r.take(MasterSettings::fromJson(r.need("master")));
    f.preview = r.boolean("preview");
    f.previewStart = r.int64("previewStart");
    if (const Json* maps = r.find("roleMaps")) f.roleMaps = r.take(roleMapsFromJson(*maps));
    if (const Json* ref = r.find("resolve")) f.resolve = r.take(ResolveRef::fromJson(*ref));
    if (const Json* video = r.find("video")) f.video = r.take(VideoRef::fromJson(*video));
    // The result is tested here and not handed to `r`, so a wrong type costs only this field and
    // not the document.
    if (const Json* file = r.find("projectFile"))
        if (Decoded<QString> path = jsonText(*file, "projectFile")) f.projectFile = std::move(path).value();
    return r.result(std::move(f));
}

QByteArray ProjectFile::encode() const { return sortedPrettyJson(toJson()); }

Decoded<ProjectFile> ProjectFile::decode(const QByteArray& bytes) { return decodeJson<ProjectFile>(bytes); }

QByteArray sortedPrettyJson(const Json& v) {
    // The copy sorts nested objects too, so the order of assignments in toJson has no effect on
    // the bytes.
    const nlohmann::json sorted = v; // std::map objects: keys in byte order
    return QByteArray::fromStdString(sorted.dump(2) + "\n");
}

} // namespace zuvo::app
