// The export of the current mix: ask, write the bundle (with a stems render
// when asked for) and report.
#include "model/exporter.h"

#include <algorithm>
#include <cerrno>

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

#include "model/files/dialogs.h"
#include "model/files/render_folders.h"
#include "model/mix_export.h"
#include "model/records/summary.h"
#include "model/render_results.h"
#include "shell/core/atomic_file.h"
#include "shell/core/file_ops.h"
#include "shell/core/log.h"
#include "shell/core/settings.h"

namespace zuvo::app {

namespace {

void logExport(const QString& message) { Log::write("export", message); }

// Error tokens that a render sets; the others (E_PLAY, E_SAVE, E_EXPORT) say
// nothing about the mix.
bool isRenderError(const ErrorToken& token) {
    // Written as a list of exceptions, so a code added later counts as a render error and blocks
    // the export until it is named here.
    return token != ErrorCode::Play && token != ErrorCode::Save && token != ErrorCode::Export;
}

// What a copy or move of the export met that the editor can mend in the
// folder they chose: no room there (with the figures, when its free space
// shows that the export does not fit), a disk that cannot be written.
ErrorCause fileCause(int errorNumber, const QString& folder, qint64 neededBytes, const FileOps& ops) {
    // The folder is filled in first, but an error number that matches neither branch returns a
    // new, empty cause, so a folder is never told without a reason.
    ErrorCause cause;
    cause.path = folder;
    // A used-up quota (EDQUOT) is told as a full disk.
    if (errorNumber == ENOSPC || errorNumber == EDQUOT) {
        cause.reason = QStringLiteral("no_space");
        const std::optional<qint64> free = ops.freeBytes(folder);
        // With a quota, the disk can show plenty of room although the write failed, and figures
        // would then contradict the message. Needing 500 bytes with 200 free gives both figures;
        // with 900 free only the reason is kept.
        if (free && *free < neededBytes) {
            cause.neededBytes = std::uint64_t(neededBytes);
            // A negative figure would become a huge number once unsigned, so it is raised to 0
            // first.
            cause.freeBytes = std::uint64_t(std::max<qint64>(*free, 0));
        }
    } else if (errorNumber == EROFS) {
        cause.reason = QStringLiteral("write");
    } else {
        return {};
    }
    return cause;
}

// Two names a.json and b come out as ["a.json", "b"], and an empty list as [].
QString quotedList(const QStringList& names) {
    QStringList quoted;
    for (const QString& n : names) quoted << "\"" + n + "\"";
    return "[" + quoted.join(", ") + "]";
}

} // namespace

Exporter::Exporter(RenderDocument document, Settings& settings, RenderFolders& folders, const Renderer& renderer,
                   parts::RenderResults& results, parts::MixExport& state, Hooks hooks)
    : doc_(document), settings_(settings), folders_(folders), renderer_(renderer), results_(results), state_(state),
      hooks_(std::move(hooks)) {}

// The error is looked at before staleness, so after a failed render the editor reads its actual
// reason and not just that the mix is out of date. Without a render error, the mix must be current
// and have a file.
std::optional<QString> Exporter::blocker(Lang lang) const {
    const auto& error = results_.error();
    if (error && isRenderError(*error)) return humanError(namingTrack(*error, doc_.tracks, lang), lang);
    if (results_.stale() || !results_.mixPath())
        return tr3(lang, "Mixul nu e încă la zi; exportă din nou după ce se termină procesarea.",
                   "The mix is not up to date yet; export again when processing finishes.",
                   "La mezcla aún no está al día; exporta de nuevo cuando termine el procesamiento.");
    return std::nullopt;
}

// Three outcomes: a failed stems render keeps its own code text and cause inside an Export token,
// a failure that is not about files gives the bare Export code, and a file failure gets its cause
// from the error number.
ErrorToken Exporter::failure(const ExportError& error, const ExportBundle& bundle, const QString& mix) const {
    if (error.render) {
        // The staging folder and the render's own folder are told as the
        // folders the editor knows: the destination, the work folder.
        const ErrorToken render = withPathShownAs(withPathShownAs(*error.render, bundle.stagingDir(), bundle.destDir()),
                                                  Engine::workDir(), Engine::workDir());
        return ErrorToken(ErrorCode::Export, render.codeText()).withCause(render.cause());
    }
    if (error.kind != ExportError::Kind::File) return ErrorCode::Export;
    const QFileInfo report(QFileInfo(mix).absolutePath() + "/report.json");
    // Counts the mix and, if present, its report, not the stems. A mix of 50,000,000 bytes with a
    // report of 20,000 needs 50,020,000.
    const qint64 needed = QFileInfo(mix).size() + (report.isFile() ? report.size() : 0);
    return ErrorToken(ErrorCode::Export)
        .withCause(fileCause(error.errorNumber, bundle.destDir(), needed, hooks_.fileOps()));
}

QCoro::Task<> Exporter::retryExport() {
    // Works on a copy, because exportCurrentMix() clears retry_ while this run is still under way.
    if (const auto again = retry_) co_await run(*again);
}

// The frame around one export: it marks the start, brings the mix up to date, hands over to
// exportCurrentMix() and puts the preview back. With no tracks, or with an export already running,
// it does nothing.
QCoro::Task<> Exporter::run(std::optional<SaveAnswer> again) {
    if (doc_.tracks.empty() || state_.exporting()) co_return;
    // Marked before the first co_await, so that a second call arriving while this one is suspended
    // is turned away by the check above.
    state_.started();
    // A new export takes the place of the last one's failure.
    if (results_.error() && *results_.error() == ErrorCode::Export) results_.clearError();
    hooks_.setNotice(std::nullopt);
    results_.clearCancelNote();
    const bool previewWas = doc_.preview;
    // The exporter can be destroyed while this coroutine is suspended. After each co_await the
    // pointer is checked before a member is used.
    QPointer<Exporter> alive(this);

    // Leaving the preview changes what the mix must contain, so a render always follows, even if
    // the last one was not stale. Without a preview, a render is needed only when the mix is stale
    // or has no report.
    if (previewWas) {
        hooks_.setPreview(false);
        co_await hooks_.render();
    } else if (results_.stale() || !results_.report()) {
        co_await hooks_.render();
    }
    if (!alive) co_return;
    // A failed render is not checked for here; blocker() finds it in results_ and tells the
    // editor.
    co_await exportCurrentMix(std::move(again));
    if (!alive) co_return;
    // Turning the preview back on asks for its own render, so none is awaited here.
    if (previewWas) hooks_.setPreview(true);
    state_.ended();
}

// Every question comes before the first write: the blocker, the level warning, the save panel,
// then the replacement of other files. Leaving at one of them keeps the destination as it was. It
// can also be called without run(), so it checks for itself that the mix is current.
QCoro::Task<> Exporter::exportCurrentMix(std::optional<SaveAnswer> again) {
    const Lang lang = currentLang(settings_);
    if (const auto why = blocker(lang)) {
        logExport("nu s-a exportat: " + textOr(results_.error(), QStringLiteral("mixul nu e la zi")));
        hooks_.dialogs().alert(
            {Alert::Style::Informational,
             tr3(lang, "Exportul nu a pornit", "The export did not start", "La exportación no empezó"),
             *why,
             {"OK"}});
        co_return;
    }
    // blocker() has just ruled out a missing path. The copy keeps this export on one file even if
    // results_ changes during the waits below.
    const QString mix = *results_.mixPath();
    const QString cancel = tr3(lang, "Anulează", "Cancel", "Cancelar");

    if (const auto warning = overZeroWarning(renderer_.currentReport(), doc_.master, lang)) {
        const int answer = hooks_.dialogs().alert(
            {Alert::Style::Warning,
             tr3(lang, "Mixul depășește 0 dBFS", "The mix exceeds 0 dBFS", "La mezcla supera 0 dBFS"),
             *warning,
             {tr3(lang, "Exportă oricum (float 32)", "Export anyway (float 32)", "Exportar igualmente (float 32)"),
              cancel}});
        // The answer is the index of the button, so anything but the first one ends the export.
        if (answer != 0) {
            logExport("anulat la avertizarea de depășire 0 dBFS");
            co_return;
        }
    }

    // A retry brings its answer along and skips the panel, but the level warning and the
    // replacement question still apply to it.
    std::optional<SaveAnswer> answer = std::move(again);
    if (!answer) {
        answer = hooks_.dialogs().save(
            {{{"WAV (*.wav)"}, "wav"},
             "mix_zuvo.wav",
             tr3(lang, "Exportă și stem-urile procesate (un WAV per pistă, în folderul «…_stems»)",
                 "Also export the processed stems (one WAV per track, in the “…_stems” folder)",
                 "Exportar también los stems procesados (un WAV por pista, en la carpeta «…_stems»)"),
             settings_.boolean("exportStems", false)});
        // An accepted panel with an empty path is treated like a cancelled one.
        if (!answer || answer->path.isEmpty()) {
            logExport("anulat");
            co_return;
        }
        // The stems choice is remembered only once the panel is accepted, and a retry leaves the
        // setting alone.
        settings_.setBoolean("exportStems", answer->checkboxOn);
    }
    const bool withStems = answer->checkboxOn;
    ExportBundle bundle(answer->path, exportJournalDir(), hooks_.fileOps());

    const QStringList others = bundle.otherExisting();
    if (!others.isEmpty()) {
        QStringList lines;
        QStringList names;
        for (const QString& path : others) {
            names << fileName(path);
            QString line = "• " + fileName(path);
            // Without new stems the old folder has nothing to take its place, so the editor is
            // told what becomes of it.
            if (path == bundle.stemsTarget() && !withStems)
                line += tr3(lang, " (exportul nou nu are stem-uri: folderul vechi se mută la Coș)",
                            " (the new export has no stems: the old folder goes to the Trash)",
                            " (la nueva exportación no tiene stems: la carpeta antigua va a la Papelera)");
            lines << line;
        }
        const QString closing =
            tr3(lang,
                "Nimic nu se schimbă până când exportul nou e complet; dacă eșuează sau îl anulezi, "
                "fișierele existente rămân neatinse.",
                "Nothing changes until the new export is complete; if it fails or you cancel it, the "
                "existing files stay untouched.",
                "Nada cambia hasta que la nueva exportación esté completa; si falla o la cancelas, los "
                "archivos existentes no se tocan.");
        const int replace = hooks_.dialogs().alert(
            {Alert::Style::Warning,
             tr3(lang, "Exportul înlocuiește și fișiere existente", "The export also replaces existing files",
                 "La exportación también reemplaza archivos existentes"),
             lines.join("\n") + "\n\n" + closing,
             {tr3(lang, "Înlocuiește", "Replace", "Reemplazar"), cancel}});
        if (replace != 0) {
            logExport("anulat la confirmarea înlocuirii (" + quotedList(names) + ")");
            co_return;
        }
    }

    QPointer<Exporter> alive(this);
    const ExportStatus written = co_await writeBundle(bundle, mix, withStems);
    if (!alive) co_return;
    // Cleared for every outcome; only the failure branch below sets it again, so a success or a
    // cancel leaves nothing to retry.
    retry_.reset();
    if (written.ok()) {
        hooks_.setNotice(Notice{K::exportDone, bundle.wav()});
        logExport(QString("scris complet %1 (%2 eșantioane) + raport%3")
                      .arg(bundle.wav())
                      .arg(results_.report() ? results_.report()->interval_samples : 0)
                      .arg(withStems ? " + stem-uri" : ""));
    } else if (written.error().kind == ExportError::Kind::Cancelled) {
        // Said in the window, as a cancelled render or import is.
        hooks_.setNotice(Notice{K::exportCancelled, bundle.wav()});
        logExport("anulat: exportul existent a rămas neschimbat; temporarele operației au fost șterse");
    } else {
        logExport("EȘUAT, fișierele existente au rămas neschimbate: " + written.error().text);
        retry_ = answer;
        // The token carries the Export code, which blocker() does not count as a render error, so
        // this failure does not stand in the way of a retry.
        results_.fail(failure(written.error(), bundle, mix));
    }
}

// Hands bundle.write() the mix, its report and, with stems, a callback that renders them into the
// folder it is given. Without stems the callback stays empty.
QCoro::Task<ExportStatus> Exporter::writeBundle(ExportBundle& bundle, QString mix, bool withStems) {
    const QString report = QFileInfo(mix).absolutePath() + "/report.json";
    ExportBundle::StemsRender stems;
    if (withStems) {
        // Shared between state_ and the callback, so a cancel made through the state reaches the
        // render.
        auto job = std::make_shared<EngineJob>();
        state_.stemsStarted(job);
        QPointer<Exporter> self(this);
        // The captures of a coroutine lambda live in the lambda object and not in the coroutine's
        // frame, so that object has to outlast the task it returns.
        stems = [self, job](QString dir) -> QCoro::Task<ExportStatus> {
            if (!self) // nothing to render stems for: never commit an empty folder
                co_return ExportError{ExportError::Kind::Cancelled, "modelul nu mai există"};
            // A random name gives this render a folder of its own, apart from the one that holds
            // the mix being exported.
            const QString out = self->folders_.renders(Engine::workDir()) + "/export-" +
                                QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
            RenderOptions options;
            options.outDir = out;
            options.cacheMaxMB = cacheMaxMB(self->settings_);
            options.stemsDir = dir;
            // Queued, so state_ is touched from the exporter's event loop and not from inside the
            // callback. The exporter may be gone when the call runs, hence the second check.
            options.onProgress = [self](double fraction) {
                QMetaObject::invokeMethod(
                    self,
                    [self, fraction] {
                        if (self) self->state_.progressed(fraction);
                    },
                    Qt::QueuedConnection);
            };
            // After this wait only the job, the result and local values are used, so the exporter
            // need not still exist. The output folder is removed next, before the result is
            // examined, so no outcome leaves it behind.
            const auto result = co_await Engine::run(job, self->doc_.tracks, self->doc_.master, options);
            (void)FileOps::system().removeAll(out);
            // The job is asked as well, so a cancel that arrives just as the render succeeds still
            // stops the export.
            if (job->isCancelled() || (!result.ok() && result.error().kind() == EngineError::Kind::Cancelled))
                co_return ExportError{ExportError::Kind::Cancelled, "anulat"};
            if (!result.ok()) {
                const EngineError& e = result.error();
                ExportError failed{ExportError::Kind::Engine, e.text()};
                // Only a failed engine run has a token to pass on; for other kinds failure() falls
                // back to the bare Export code.
                if (e.kind() == EngineError::Kind::Failed) failed.render = e.token();
                co_return failed;
            }
            co_return {};
        };
    }
    QPointer<Exporter> alive(this);
    const ExportStatus written = co_await bundle.write(mix, report, stems);
    // The outcome is returned even if the exporter is gone; only the log line and the state are
    // left out then.
    if (alive) {
        if (written.ok()) {
            QString parts = fileName(bundle.wav()) + ", " + fileName(bundle.jsonTarget());
            if (withStems) parts += ", " + fileName(bundle.stemsTarget());
            logExport("pachet complet: " + parts);
        }
        state_.stemsEnded();
    }
    co_return written;
}

// Puts the mix in place first and then its report, each through safeReplace(). A mix without a
// report is not an error.
ExportStatus Exporter::writeExport(const QString& to) {
    const auto& mixPath = results_.mixPath();
    if (!mixPath) return ExportError{ExportError::Kind::Engine, EngineError::missing().text()};
    if (FileStatus placed = safeReplace(hooks_.fileOps(), to, *mixPath); !placed.ok())
        return ExportError{ExportError::Kind::File, placed.error().message};
    const QString report = QFileInfo(*mixPath).absolutePath() + "/report.json";
    if (hooks_.fileOps().exists(report)) {
        const QFileInfo target(to);
        // completeBaseName() drops only the last suffix, so film.v2.wav gets film.v2.json beside
        // it.
        const QString json = target.absolutePath() + "/" + target.completeBaseName() + ".json";
        if (FileStatus placed = safeReplace(hooks_.fileOps(), json, report); !placed.ok())
            return ExportError{ExportError::Kind::File, placed.error().message};
    }
    return {};
}

} // namespace zuvo::app
