/*
 * Turns a temporary's record and the list of told records into JSON bytes and back. Each document
 * names its format, and decoding picks the fields it reads by it: a record of the earlier format
 * holds one path, the present one a folder, a name and an identity. Bytes that are not JSON give
 * the parser's error, and the fields' checks end in the reader's result.
 */
#include "model/files/temp_record_format.h"

#include <QDir>

#include "model/files/identity_json.h"

namespace zuvo::app {

namespace {

constexpr const char* kTempFormat = "zuvo.temporary/2";
constexpr const char* kEarlierFormat = "zuvo.temporary/1";
constexpr const char* kToldFormat = "zuvo.temporaries-told/1";

} // namespace

RecordFolder tempRecordFolder(const QString& dir) {
    return {dir, QStringLiteral("temp-"), 16, QStringLiteral(".json")};
}

QByteArray TempRecord::encode() const {
    Json j = Json::object();
    j["format"] = kTempFormat;
    j["folder"] = toJson(folder);
    j["name"] = toJson(name);
    // Null until the temporary is made and its identity proves it, so a record written ahead of
    // the file can be read back too.
    j["identity"] = identity ? identityJson(*identity) : Json(nullptr);
    if (told) j["told"] = true;
    return QByteArray::fromStdString(j.dump());
}

Decoded<TempRecord> TempRecord::decode(const QByteArray& bytes) {
    const Decoded<Json> doc = parseJson(bytes);
    if (!doc) return doc.error();
    FieldReader r(*doc, "temporary");
    TempRecord read;
    const QString format = r.text("format");
    // The one path is split, "/a/b.wav" into folder "/a" and name "b.wav". No identity comes with
    // it, so the sweep keeps a file found there as unproven.
    if (format == kEarlierFormat) {
        const QString path = r.text("path");
        r.check(QDir::isAbsolutePath(path), "\"path\": an absolute path is expected");
        read.folder = parentDir(path);
        read.name = fileName(path);
        read.earlier = true;
        return r.result(read);
    }
    r.check(format == kTempFormat, "\"format\": not a temporary's record");
    read.folder = r.text("folder");
    read.name = r.text("name");
    r.check(QDir::isAbsolutePath(read.folder), "\"folder\": an absolute path is expected");
    // The sweep looks up and removes this name inside the opened folder; a slash or a dot name
    // would lead it to another item.
    r.check(!read.name.isEmpty() && !read.name.contains('/') && read.name != "." && read.name != "..",
            "\"name\": a file name is expected");
    read.identity = readIdentity(r, r.find("identity"));
    read.told = r.optBool("told").value_or(false);
    return r.result(read);
}

QByteArray ToldRecords::encode() const {
    // A set has no fixed order; sorted, the same names give the same bytes.
    QStringList sorted(names.cbegin(), names.cend());
    sorted.sort();
    Json list = Json::array();
    for (const QString& name : sorted) list.push_back(toJson(name));
    Json j = Json::object();
    j["format"] = kToldFormat;
    j["records"] = std::move(list);
    return QByteArray::fromStdString(j.dump());
}

Decoded<ToldRecords> ToldRecords::decode(const QByteArray& bytes) {
    const Decoded<Json> doc = parseJson(bytes);
    if (!doc) return doc.error();
    FieldReader r(*doc, "told");
    r.check(r.text("format") == kToldFormat, "\"format\": not a list of told records");
    const QStringList names = r.take(jsonTextList(r.need("records"), "records"));
    return r.result(ToldRecords{QSet<QString>(names.cbegin(), names.cend())});
}

} // namespace zuvo::app
