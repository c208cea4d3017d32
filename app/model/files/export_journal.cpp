/*
 * Turns the state of one mix export into a JSON record and back, and keeps such records as files
 * in a journal folder. An entry leaves through encode and writeJournalEntry, which names its file
 * by the tag; its bytes come back through decode, which checks that phase, identities and steps
 * fit together. decodePlace reads from the same bytes just where the export went, and takes other
 * versions too. Naming, listing and cleaning go through a RecordFolder built anew for each call,
 * so the folder on disk is the only shared state.
 */
#include "model/files/export_journal.h"

#include <QFileInfo>

#include "model/files/identity_json.h"
#include "model/files/record_folder.h"
#include "model/records/store.h"
#include "shell/core/hex_digits.h"

namespace zuvo::app {

namespace {

constexpr const char* kJournalFormat = "zuvo.export-journal/3";
constexpr const char* kAnyJournalFormat = "zuvo.export-journal/";
constexpr int kSteps = 3;

// Used for the file names and for the tag check of both decoders, whose messages spell out the 8
// as text.
constexpr int kTagDigits = 8;

// A tag of "0a1b2c3d" names the file "export-0a1b2c3d.json".
RecordFolder journalFolder(const QString& dir) {
    return {dir, QStringLiteral("export-"), kTagDigits, QStringLiteral(".json")};
}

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

// Null keeps all three keys in each step; readIdentity turns it back into none.
Json identityOrNull(const std::optional<FileIdentity>& id) { return id ? identityJson(*id) : Json(nullptr); }

} // namespace

QString ExportJournalEntry::fileIn(const QString& dir) const { return dir + "/" + journalFolder(dir).fileName(tag); }

QByteArray ExportJournalEntry::encode() const {
    Json j = Json::object();
    j["format"] = kJournalFormat;
    j["phase"] = phaseText(phase);
    j["wav"] = toJson(wav);
    j["tag"] = toJson(tag);
    j["report"] = report;
    j["stems"] = stems;
    if (staging) j["staging"] = identityJson(*staging);
    if (folder) j["folder"] = identityJson(*folder);
    // An empty list is left out, because decode fails a "steps" that is present without exactly
    // three items.
    if (!steps.empty()) {
        Json list = Json::array();
        for (const Step& s : steps)
            list.push_back(Json{{"fresh", identityOrNull(s.fresh)},
                                {"old", identityOrNull(s.old)},
                                {"placed", identityOrNull(s.placed)}});
        j["steps"] = list;
    }
    return QByteArray::fromStdString(j.dump());
}

Decoded<ExportJournalEntry> ExportJournalEntry::decodePlace(const QByteArray& bytes) {
    const Decoded<Json> doc = parseJson(bytes);
    if (!doc) return doc.error();
    FieldReader r(*doc, "export journal");
    r.check(r.text("format").startsWith(kAnyJournalFormat), "\"format\": not an export journal");
    ExportJournalEntry e;
    const QString phase = r.text("phase");
    // A phase text unknown here becomes Placing instead of failing the entry, as it would in
    // decode.
    e.phase = phase == "staging" ? Phase::Staging : phase == "undoing" ? Phase::Undoing : Phase::Placing;
    e.wav = r.text("wav");
    r.check(QFileInfo(e.wav).isAbsolute() && !fileName(e.wav).isEmpty(), "\"wav\": an absolute path is expected");
    e.tag = r.text("tag");
    // fileIn pastes the tag into a path, so this also keeps separators out of the file name.
    r.check(isHexDigits(e.tag, kTagDigits), "\"tag\": 8 hexadecimal digits are expected");
    return r.result(std::move(e));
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
    r.check(isHexDigits(e.tag, kTagDigits), "\"tag\": 8 hexadecimal digits are expected");
    e.report = r.boolean("report");
    e.stems = r.boolean("stems");
    e.staging = readIdentity(r, r.find("staging"));
    e.folder = readIdentity(r, r.find("folder"));
    if (const Json* list = r.find("steps")) {
        r.check(list->is_array() && list->size() == kSteps, "\"steps\": three steps are expected");
        // A failed check does not leave the function, so the loop gets an empty array when "steps"
        // is something else.
        for (const Json& s : list->is_array() ? *list : Json::array()) {
            FieldReader step(s, "step");
            Step read;
            read.fresh = readIdentity(step, step.find("fresh"));
            read.old = readIdentity(step, step.find("old"));
            read.placed = readIdentity(step, step.find("placed"));
            e.steps.push_back(r.take(step.result(read)));
        }
    }
    r.check(bool(e.staging) == bool(e.folder), "\"folder\": recorded with the staging folder");
    // Staging may lack both; from Placing on, the check before this one makes the folder's
    // identity required as well.
    r.check(e.phase == Phase::Staging || (e.staging && e.steps.size() == kSteps),
            "\"staging\", \"steps\": what the export made is not recorded");
    return r.result(std::move(e));
}

QString exportJournalDir() { return exportJournalDir(Store::supportDir()); }

QString exportJournalDir(const QString& supportDir) { return supportDir + "/exports"; }

// The name depends on the tag alone, so writing a later phase of the same export replaces its
// earlier file.
FileStatus writeJournalEntry(FileOps& ops, const QString& dir, const ExportJournalEntry& entry) {
    // The export's own moves are not flushed to the disk either: the entry
    // has to outlive the process, as they do.
    return journalFolder(dir).write(ops, fileName(entry.fileIn(dir)), entry.encode());
}

QStringList journalFiles(const QString& dir) { return journalFolder(dir).records(); }

void removeCutOffJournalEntries(FileOps& ops, const QString& dir) { journalFolder(dir).removeCutOff(ops); }

} // namespace zuvo::app
