/*
 * Takes an inventory from a hand-off file or from the open panel and turns it into tracks of the
 * project. Both ways in set `busy_`, start a task that awaits importEditAsync, then clear `busy_`,
 * show the outcome and emit `finished`; the hand-off way also asks before replacing a project and
 * writes a status file. importEditAsync decodes the sources one after another and touches the
 * session's tracks only after the last wait, once the edit has at least one track. Whoever calls
 * it directly has to mind `busy_`, which it neither checks nor sets.
 */
#include "resolve/handoff/resolve_import.h"

#include <set>

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "model/files/dialogs.h"
#include "model/import_queue.h"
#include "model/project_model.h"
#include "model/video_part.h"
#include "resolve/edit_apply.h"
#include "resolve/edit_build.h"
#include "shell/core/lang.h"
#include "shell/core/log.h"
#include "shell/core/regular_file.h"
#include "shell/core/settings.h"
#include "shell/core/text_format.h"

namespace zuvo::app {

namespace {

constexpr qint64 kMaxInventoryBytes = 64 * 1024 * 1024;
const QString kResolve = QStringLiteral("resolve");
const QString kMissingSource = QStringLiteral("lipsește sursa (volum nemontat sau fișier mutat)");

void log(const QString& message) { Log::write(kResolve, message); }

// The frames as clips count them: the fractional value when present.
double startOf(const ResolveInventory::Clip& c) { return c.startF ? *c.startF : double(*c.start); }
// Like startOf, this needs the integer field when the fractional one is absent, so callers check
// `start` and `duration` first.
double lengthOf(const ResolveInventory::Clip& c) { return c.durationF ? *c.durationF : double(*c.duration); }

// The non-WAV sources to decode, each path once, in the order first met.
QStringList sourcesToDecode(const ResolveInventory& inv) {
    // An inventory without a hand-off block or without a range is not filtered: the sources of the
    // whole timeline are decoded.
    const std::optional<ResolveInventory::Handoff::Range> range = inv.handoff ? inv.handoff->range : std::nullopt;
    QStringList paths;
    for (const ResolveInventory::TR& track : inv.audio_tracks) {
        for (const ResolveInventory::Clip& c : track.clips) {
            if (!c.media || !c.media->path || c.media->path->isEmpty() || !c.start || !c.duration || *c.duration < 1)
                continue;
            const QString& path = *c.media->path;
            // The suffix is compared in lower case, so "A.WAV" counts as WAV too and is left to
            // buildResolveEdit.
            if (path.toLower().endsWith(".wav")) continue;
            // The range is half-open and a clip must overlap it. For 100 to 200, a clip at 75 with
            // length 25 ends at 100 and is passed over, one at 76 ends at 101 and is taken, and
            // one starting at 200 is passed over.
            if (range && !(startOf(c) + lengthOf(c) > double(range->in) && startOf(c) < double(range->out))) continue;
            if (!paths.contains(path)) paths << path;
        }
    }
    return paths;
}

// Clips come first, then tracks: three clips on two tracks read "3 · 2".
QString countsText(const ResolveEditReport& r) { return QString::number(r.clips) + " · " + QString::number(r.tracks); }

} // namespace

std::optional<QByteArray> readSmallRegularFile(const QString& path) {
    auto bytes = readRegularFile(path, kMaxInventoryBytes);
    if (!bytes) {
        log(bytes.error().message);
        return std::nullopt;
    }
    return std::move(bytes).value();
}

QString causeSummary(const ResolveEditReport& report) {
    std::set<QString> texts;
    // Several clips of one file with the same cause give one text. The set also sorts, so the
    // summary does not depend on the order of the clips.
    for (const SkippedClip& s : report.skipped) texts.insert(QFileInfo(s.source).fileName() + ": " + s.cause);
    QStringList first;
    for (const QString& t : texts) {
        if (first.size() == 4) break;
        first << t;
    }
    return first.join("; ");
}

ResolveImport::ResolveImport(ProjectModel& model, Settings& settings, QObject* parent)
    : QObject(parent), model_(model), settings_(settings) {}

SessionFacts ResolveImport::session() const {
    SessionFacts facts;
    facts.tracks = int(model_.tracks().size());
    if (const auto& ref = model_.resolveRef()) {
        facts.project = ref->project;
        facts.timeline = ref->timeline;
    }
    return facts;
}

// For outcomes reached before an edit is built: the report stays empty, while the project and
// timeline names still tell which edit was meant.
ResolveImportOutcome ResolveImport::refusal(ResolveImportKind kind, const QString& message,
                                            const ResolveInventory& inv) const {
    return {kind, {}, message, inv.project, inv.timeline.name};
}

// The checks run in a fixed order: readable with a plain id, writable destination, no other
// import, then the question. A file failing the first check gets no status file, because there is
// no usable id to name it; each later refusal writes one.
void ResolveImport::importHandoff(const QString& path) {
    const QString fileName = QFileInfo(path).fileName();
    const std::optional<QByteArray> bytes = readSmallRegularFile(path);
    const std::optional<ResolveInventory> inv = bytes ? ResolveInventory::decode(*bytes) : std::nullopt;
    // The id names the status file: anything but a plain name is unreadable.
    if (!inv || !inv->handoff || !isPlainHandoffId(inv->handoff->id)) {
        model_.setIssue(Notice{K::handoffBad, fileName});
        return;
    }
    const ResolveInventory::Handoff& h = *inv->handoff;
    const QString interval = h.range ? QString::number(h.range->in) + "–" + QString::number(h.range->out)
                                     : QStringLiteral("întreaga cronologie");
    log("transfer primit " + h.id + ": " + Log::shortName(inv->project) + " / " + Log::shortName(inv->timeline.name) +
        ", interval " + interval);

    // A hand-off that names no destination goes on. This check comes before the busy one, so such
    // a hand-off gets this answer even while another import runs.
    if (h.destination && h.destination->writable == false) {
        log("transfer " + h.id +
            " refuzat înainte de preluare: destinația nu permite scrierea; proiectul ZUVO "
            "neschimbat");
        model_.setIssue(Notice{K::importRefused, {}});
        writeImportStatus(h,
                          refusal(ResolveImportKind::failed,
                                  "destinația din Resolve nu permite scrierea; sesiunea ZUVO neschimbată", *inv),
                          session());
        return;
    }
    // The refusal goes only to the log and the status file; the notice or issue on screen belongs
    // to the running import and is left alone.
    if (busy_) {
        log("transfer " + h.id + " ignorat: un import e deja în curs");
        writeImportStatus(h,
                          refusal(ResolveImportKind::failed,
                                  "un alt import e în curs în ZUVO; încearcă din nou după ce se termină", *inv),
                          session());
        return;
    }
    bool replace = false;
    // A monitor reference without any track also counts as a project worth asking about.
    if (!model_.tracks().empty() || model_.videoPart().monitor().ref()) {
        // Busy while the question is open: a hand-off forwarded meanwhile
        // is refused instead of starting a second import.
        busy_ = true;
        const Lang lang = currentLang(settings_);
        Alert alert;
        alert.style = Alert::Style::Warning;
        alert.message = L(K::handoffReplaceTitle, lang);
        alert.informative =
            fillCounts(L(K::handoffReplaceBody, lang), {int(model_.tracks().size()), inv->timeline.name}, lang);
        alert.buttons = {L(K::handoffReplaceYes, lang), L(K::cancel, lang)};
        // Button 0 is the replacement, so every other answer cancels. `busy_` is released here
        // because runHandoff, which otherwise does it, is not started.
        if (model_.dialogs().alert(alert) != 0) {
            busy_ = false;
            log("transfer " + h.id + ": anulat de utilizator, proiectul neschimbat");
            writeImportStatus(
                h,
                refusal(ResolveImportKind::cancelled, "anulat în ZUVO de utilizator; sesiunea ZUVO neschimbată", *inv),
                session());
            return;
        }
        replace = true;
    }
    busy_ = true;
    model_.setIssue(std::nullopt);
    runHandoff(*bytes, h, replace);
}

// The bytes and the hand-off are taken by value: importHandoff returns at the first suspension and
// its locals are gone when the task resumes.
QCoro::Task<> ResolveImport::runHandoff(QByteArray bytes, ResolveInventory::Handoff handoff, bool replace) {
    const ResolveImportOutcome outcome = co_await importEditAsync(std::move(bytes), replace);
    // Cleared before `finished` is emitted, so that a slot may start the next import. The session
    // is described only after the edit was applied.
    busy_ = false;
    show(outcome);
    writeImportStatus(handoff, outcome, session());
    emit finished(outcome);
}

void ResolveImport::importFromPanel() {
    OpenPanel panel;
    panel.type = FileType{{QStringLiteral("JSON (*.json)")}, QStringLiteral("json")};
    panel.message = QStringLiteral("inventory_timeline.json");
    const std::optional<QString> path = model_.dialogs().open(panel);
    if (!path) return;
    const std::optional<QByteArray> bytes = readSmallRegularFile(*path);
    // Checked after the panel closes, since a hand-off may have started an import while it was
    // open. The picked file is then dropped without a message.
    if (!bytes || busy_) return;
    busy_ = true;
    model_.setIssue(std::nullopt);
    runFromPanel(*bytes);
}

QCoro::Task<> ResolveImport::runFromPanel(QByteArray bytes) {
    const ResolveImportOutcome outcome = co_await importEditAsync(std::move(bytes), false);
    busy_ = false;
    show(outcome);
    emit finished(outcome);
}

// Finished imports become a notice, the others an issue. A partial one reads like "3 · 2 · −1:
// cause", where the last number counts shortened clips as well as those left out.
void ResolveImport::show(const ResolveImportOutcome& outcome) {
    switch (outcome.kind) {
    case ResolveImportKind::imported:
        model_.setNotice(Notice{K::resolveEditDone, countsText(outcome.report)});
        break;
    case ResolveImportKind::partial:
        model_.setNotice(Notice{K::resolveEditPartial, countsText(outcome.report) + " · \u2212" +
                                                           QString::number(outcome.report.skipped.size()) + ": " +
                                                           outcome.message});
        break;
    case ResolveImportKind::failed:
    case ResolveImportKind::cancelled:
        model_.setIssue(Notice{K::resolveImportFail, outcome.message});
        break;
    }
}

QCoro::Task<ResolveImportOutcome> ResolveImport::importEditAsync(QByteArray bytes, bool replace) {
    const std::optional<ResolveInventory> decodedInv = ResolveInventory::decode(bytes);
    if (!decodedInv)
        co_return ResolveImportOutcome{ResolveImportKind::failed, {}, L(K::resolveBad, currentLang(settings_)), {}, {}};
    const ResolveInventory inv = *decodedInv;
    // A frame rate that places no clip refuses the edit before any source is decoded.
    if (const std::optional<QString> rate = frameRateRefusal(inv)) {
        log("import " + Log::shortName(inv.project) + " / " + Log::shortName(inv.timeline.name) +
            " NEREUȘIT; sesiunea neatinsă: " + *rate);
        co_return ResolveImportOutcome{ResolveImportKind::failed, {}, *rate, inv.project, inv.timeline.name};
    }
    ImportQueue& imports = model_.imports();
    // Remembered before the first wait, to be compared once all sources are decoded.
    const int epoch = imports.epoch();
    const std::shared_ptr<ExtractFlag> flag = imports.flag();
    // The flag belongs to the queue, so a cancellation left from an earlier run must not end this
    // one.
    flag->cancel = false;

    const QStringList paths = sourcesToDecode(inv);
    std::map<QString, DecodedSource> decoded;
    std::map<QString, QString> failed;
    SourceDecoding how{ImportQueue::importDir(), flag, this, aacPath, extractPath};
    // A source that is missing or does not decode is noted in `failed` and the loop goes on, so
    // one bad file does not stop the others.
    for (int j = 0; j < paths.size(); ++j) {
        const QString& path = paths[j];
        const QString name = QFileInfo(path).fileName();
        const QFileInfo info(path);
        // Only a regular file is opened: a FIFO would hold the decoder.
        if (!info.isAbsolute() || !info.isFile()) {
            failed[path] = kMissingSource;
            log("sursă lipsă: " + Log::shortName(path));
            continue;
        }
        const int token = ++decoding_;
        imports.setImporting(ImportProgress{name, 0});
        const int n = int(paths.size());
        auto progress = [this, &imports, token, name, j, n](double p) {
            // Each source has an equal share of the bar: with four sources, the third (j = 2) at
            // half gives (0.5 + 2) / 4 = 0.625.
            if (decoding_ == token) imports.setImporting(ImportProgress{name, (p + j) / std::max(n, 1)});
        };
        QCoro::Task<DecodeResult> running = decodeResolveSource(how, path, progress);
        const DecodeResult result = co_await std::move(running);
        decoding_ = 0;
        // Unlike other errors, a cancellation ends the whole import. The progress is withdrawn
        // here because the line after the loop is not reached.
        if (!result.ok() && result.error().kind() == ExtractError::Kind::Cancelled) {
            imports.setImporting(std::nullopt);
            co_return refusal(ResolveImportKind::cancelled, "importul a fost anulat; sesiunea ZUVO a rămas neschimbată",
                              inv);
        }
        if (result.ok()) {
            decoded[path] = result.value();
        } else {
            failed[path] = causeText(result.error());
            log("sursă " + Log::shortName(name) + ": decodare eșuată: " + result.error().description());
        }
    }
    imports.setImporting(std::nullopt);

    // The session could change during any of the waits above. There is no further wait from here
    // to applyResolveEdit, so the answer still holds when the edit is applied.
    if (imports.epoch() != epoch)
        co_return refusal(ResolveImportKind::cancelled,
                          "sesiunea ZUVO s-a schimbat în timpul pregătirii; nu s-a înlocuit nimic", inv);

    // A replaced project gives up its ids; otherwise tracks still being
    // rebuilt keep theirs too.
    const QSet<QString> taken = replace ? QSet<QString>() : model_.takenTrackIds();
    const BuiltEdit built = buildResolveEdit(inv, decoded, failed, taken);
    const QString summary = causeSummary(built.report);
    // This return comes before clearProject, so a replacement that yields no track leaves the old
    // project in place.
    if (built.tracks.empty()) {
        const QString message =
            built.report.skipped.empty() ? QStringLiteral("inventarul nu conține clipuri audio cu sursă") : summary;
        log("import " + Log::shortName(inv.project) + " / " + Log::shortName(inv.timeline.name) +
            " NEREUȘIT; sesiunea neatinsă: " + message);
        co_return ResolveImportOutcome{ResolveImportKind::failed, built.report, message, inv.project,
                                       inv.timeline.name};
    }
    if (replace && (!model_.tracks().empty() || model_.videoPart().monitor().ref())) model_.clearProject();
    applyResolveEdit(model_, built);
    // Clips without a source do not make an import partial: two tracks built and one clip without
    // media still count as imported, with an empty message.
    const bool partial = built.report.partial();
    co_return ResolveImportOutcome{partial ? ResolveImportKind::partial : ResolveImportKind::imported, built.report,
                                   partial ? summary : QString(), inv.project, inv.timeline.name};
}

} // namespace zuvo::app
