#include "model/files/export_journal.h"

#include <QFileInfo>

#include "model/files/record_folder.h"
#include "model/records/store.h"

namespace zuvo::app {

namespace {

constexpr const char* kJournalFormat = "zuvo.export-journal/2";
constexpr int kSteps = 3;

RecordFolder journalFolder(const QString& dir) { return {dir, QStringLiteral("export-[0-9a-f]{8}\\.json")}; }

const char* phaseText(ExportJournalEntry::Phase phase) {
    switch (phase) {
    case ExportJournalEntry::Phase::Staging:
        return "staging";
    case ExportJournalEntry::Phase::Placing:
        return "placing";
    case ExportJournalEntry::Phase::Undoing:
        return "undoing";
    }
    return "staging";
}

bool isTag(const QString& tag) {
    if (tag.size() != 8) return false;
    for (const QChar c : tag)
        if (!c.isDigit() && !(c >= 'a' && c <= 'f')) return false;
    return true;
}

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

Json identityJson(const std::optional<FileIdentity>& id) {
    if (!id) return nullptr;
    Json j = Json::object();
    j["inode"] = id->inode;
    j["kind"] = kindText(id->kind);
    j["size"] = id->size;
    j["mtime_ns"] = id->mtimeNs;
    j["contents"] = id->contents.toStdString();
    return j;
}

std::optional<FileIdentity> readIdentity(FieldReader& outer, const Json* j) {
    if (!j || j->is_null()) return std::nullopt;
    FieldReader r(*j, "identity");
    FileIdentity id;
    id.inode = r.int64("inode");
    const QString kind = r.text("kind");
    if (kind == "file") id.kind = FileIdentity::Kind::file;
    else if (kind == "folder") id.kind = FileIdentity::Kind::folder;
    else r.check(kind == "other", "\"kind\": file, folder or other is expected");
    id.size = r.int64("size");
    id.mtimeNs = r.int64("mtime_ns");
    id.contents = r.text("contents").toLatin1();
    return outer.take(r.result(id));
}

} // namespace

QString ExportJournalEntry::fileIn(const QString& dir) const { return dir + "/export-" + tag + ".json"; }

QByteArray ExportJournalEntry::encode() const {
    Json j = Json::object();
    j["format"] = kJournalFormat;
    j["phase"] = phaseText(phase);
    j["wav"] = toJson(wav);
    j["tag"] = toJson(tag);
    j["report"] = report;
    j["stems"] = stems;
    if (staging) j["staging"] = identityJson(staging);
    if (!steps.empty()) {
        Json list = Json::array();
        for (const Step& s : steps)
            list.push_back(Json{{"fresh", identityJson(s.fresh)}, {"old", identityJson(s.old)}});
        j["steps"] = list;
    }
    return QByteArray::fromStdString(j.dump());
}

Decoded<ExportJournalEntry> ExportJournalEntry::decode(const QByteArray& bytes) {
    const Decoded<Json> doc = parseJson(bytes);
    if (!doc) return doc.error();
    FieldReader r(*doc, "export journal");
    r.check(r.text("format") == kJournalFormat, "\"format\": not an export journal of this version");
    ExportJournalEntry e;
    const QString phase = r.text("phase");
    if (phase == "placing") e.phase = Phase::Placing;
    else if (phase == "undoing") e.phase = Phase::Undoing;
    else r.check(phase == "staging", "\"phase\": staging, placing or undoing is expected");
    e.wav = r.text("wav");
    r.check(QFileInfo(e.wav).isAbsolute() && !fileName(e.wav).isEmpty(), "\"wav\": an absolute path is expected");
    e.tag = r.text("tag");
    r.check(isTag(e.tag), "\"tag\": 8 hexadecimal digits are expected");
    e.report = r.boolean("report");
    e.stems = r.boolean("stems");
    e.staging = readIdentity(r, r.find("staging"));
    if (const Json* list = r.find("steps")) {
        r.check(list->is_array() && list->size() == kSteps, "\"steps\": three steps are expected");
        for (const Json& s : list->is_array() ? *list : Json::array()) {
            FieldReader step(s, "step");
            Step read;
            read.fresh = readIdentity(step, step.find("fresh"));
            read.old = readIdentity(step, step.find("old"));
            e.steps.push_back(r.take(step.result(read)));
        }
    }
    r.check(e.phase == Phase::Staging || (e.staging && e.steps.size() == kSteps),
            "\"staging\", \"steps\": what the export made is not recorded");
    return r.result(std::move(e));
}

QString exportJournalDir() { return Store::supportDir() + "/exports"; }

FileStatus writeJournalEntry(FileOps& ops, const QString& dir, const ExportJournalEntry& entry) {
    // The export's own moves are not flushed to the disk either: the entry
    // has to outlive the process, as they do.
    return journalFolder(dir).write(ops, fileName(entry.fileIn(dir)), entry.encode());
}

QStringList journalFiles(const QString& dir) { return journalFolder(dir).records(); }

void removeCutOffJournalEntries(FileOps& ops, const QString& dir) { journalFolder(dir).removeCutOff(ops); }

} // namespace zuvo::app
