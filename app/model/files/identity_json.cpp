/*
 * Writes a file identity as a flat JSON object and reads it back by the same keys, so the two
 * functions have to change together.
 */
#include "model/files/identity_json.h"

namespace zuvo::app {

namespace {

const char* kindText(FileIdentity::Kind kind) {
    switch (kind) {
    case FileIdentity::Kind::file:
        return "file";
    case FileIdentity::Kind::folder:
        return "folder";
    case FileIdentity::Kind::other:
        return "other";
    }
    return "other";
}

} // namespace

Json identityJson(const FileIdentity& id) {
    Json j = Json::object();
    j["device"] = id.device;
    j["inode"] = id.inode;
    j["kind"] = kindText(id.kind);
    j["size"] = id.size;
    j["mtime_ns"] = id.mtimeNs;
    j["ctime_ns"] = id.ctimeNs;
    j["birth_ns"] = id.birthNs;
    j["contents"] = id.contents.toStdString();
    return j;
}

std::optional<FileIdentity> readIdentity(FieldReader& outer, const Json* j) {
    // Null is a valid state here, as the journal writes it for a step's absent identity.
    if (!j || j->is_null()) return std::nullopt;
    FieldReader r(*j, "identity");
    FileIdentity id;
    id.device = r.int64("device");
    id.inode = r.int64("inode");
    const QString kind = r.text("kind");
    // For "other", the kind keeps the value that FileIdentity starts with; other unknown texts
    // fail the check.
    if (kind == "file") id.kind = FileIdentity::Kind::file;
    else if (kind == "folder") id.kind = FileIdentity::Kind::folder;
    else r.check(kind == "other", "\"kind\": file, folder or other is expected");
    id.size = r.int64("size");
    id.mtimeNs = r.int64("mtime_ns");
    id.ctimeNs = r.int64("ctime_ns");
    id.birthNs = r.int64("birth_ns");
    id.contents = r.text("contents").toLatin1();
    // Hands a failure of the inner reader to the caller's, so one bad field fails the whole
    // record.
    return outer.take(r.result(id));
}

} // namespace zuvo::app
