#include "model/files/export_journal.h"

#include <QDir>
#include <QFileInfo>

#include "model/files/atomic_file.h"
#include "model/records/store.h"

namespace zuvo::app {

namespace {

constexpr const char* kFormat = "zuvo.export-journal/1";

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

} // namespace

QString ExportJournalEntry::fileIn(const QString& dir) const { return dir + "/export-" + tag + ".json"; }

QByteArray ExportJournalEntry::encode() const {
    Json j = Json::object();
    j["format"] = kFormat;
    j["phase"] = phaseText(phase);
    j["wav"] = toJson(wav);
    j["tag"] = toJson(tag);
    j["report"] = report;
    j["stems"] = stems;
    return QByteArray::fromStdString(j.dump());
}

Decoded<ExportJournalEntry> ExportJournalEntry::decode(const QByteArray& bytes) {
    const Decoded<Json> doc = parseJson(bytes);
    if (!doc) return doc.error();
    FieldReader r(*doc, "export journal");
    r.check(r.text("format") == kFormat, "\"format\": not an export journal");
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
    return r.result(std::move(e));
}

QString exportJournalDir() { return Store::supportDir() + "/exports"; }

FileStatus writeJournalEntry(FileOps& ops, const QString& dir, const ExportJournalEntry& entry) {
    if (!QDir().mkpath(dir)) return FileError{"creare " + dir + ": folderul nu poate fi făcut"};
    // The export's own moves are not flushed to the disk either: the entry
    // has to outlive the process, as they do.
    return writeFileAtomically(ops, entry.fileIn(dir), entry.encode(), Flush::system);
}

QStringList journalFiles(const QString& dir) {
    QStringList files;
    for (const QString& name : QDir(dir).entryList({"*.json"}, QDir::Files | QDir::Hidden, QDir::Name))
        if (!name.startsWith('.')) files << dir + "/" + name;
    return files;
}

} // namespace zuvo::app
