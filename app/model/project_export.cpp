// The interactive mix export of the model: bring the mix up to date, ask,
// write the bundle (with a stems render when asked for) and report.
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

#include "model/files/atomic_file.h"
#include "model/files/dialogs.h"
#include "model/mix_export.h"
#include "model/project_model.h"
#include "model/records/summary.h"
#include "model/render_results.h"
#include "shell/base/log.h"
#include "shell/base/settings.h"

namespace zuvo::app {

namespace {

void logExport(const QString& message) { Log::write("export", message); }

// Error tokens that a render sets; the others (E_PLAY, E_SAVE, E_EXPORT) say
// nothing about the mix.
bool isRenderError(const ErrorToken& token) {
    return token != ErrorCode::Play && token != ErrorCode::Save && token != ErrorCode::Export;
}

QString quotedList(const QStringList& names) {
    QStringList quoted;
    for (const QString& n : names) quoted << "\"" + n + "\"";
    return "[" + quoted.join(", ") + "]";
}

} // namespace

std::optional<QString> ProjectModel::exportBlocker(Lang lang) const {
    const auto& error = results_.error();
    if (error && isRenderError(*error)) return humanError(*error, lang);
    if (results_.stale() || !results_.mixPath())
        return tr3(lang, "Mixul nu e încă la zi; exportă din nou după ce se termină procesarea.",
                   "The mix is not up to date yet; export again when processing finishes.",
                   "La mezcla aún no está al día; exporta de nuevo cuando termine el procesamiento.");
    return std::nullopt;
}

QCoro::Task<> ProjectModel::exportMix() {
    if (tracks_.empty() || export_.exporting()) co_return;
    export_.started();
    setNotice(std::nullopt);
    results_.clearCancelNote();
    const bool previewWas = preview_;
    QPointer<ProjectModel> alive(this);

    if (previewWas) {
        preview_ = false;
        notify(Field::Preview);
        co_await render();
    } else if (results_.stale() || !results_.report()) {
        co_await render();
    }
    if (!alive) co_return;
    co_await exportCurrentMix();
    if (!alive) co_return;
    if (previewWas) {
        preview_ = true;
        notify(Field::Preview);
        requestRender();
    }
    export_.ended();
}

QCoro::Task<> ProjectModel::exportCurrentMix() {
    const Lang lang = currentLang(settings_);
    if (const auto why = exportBlocker(lang)) {
        logExport("nu s-a exportat: " + textOr(results_.error(), QStringLiteral("mixul nu e la zi")));
        dialogs().alert({Alert::Style::Informational,
                         tr3(lang, "Exportul nu a pornit", "The export did not start", "La exportación no empezó"),
                         *why,
                         {"OK"}});
        co_return;
    }
    const QString mix = *results_.mixPath();
    const QString cancel = tr3(lang, "Anulează", "Cancel", "Cancelar");

    if (const auto warning = overZeroWarning(currentReport(), master_, lang)) {
        const int answer = dialogs().alert(
            {Alert::Style::Warning,
             tr3(lang, "Mixul depășește 0 dBFS", "The mix exceeds 0 dBFS", "La mezcla supera 0 dBFS"),
             *warning,
             {tr3(lang, "Exportă oricum (float 32)", "Export anyway (float 32)", "Exportar igualmente (float 32)"),
              cancel}});
        if (answer != 0) {
            logExport("anulat la avertizarea de depășire 0 dBFS");
            co_return;
        }
    }

    const auto answer =
        dialogs().save({{{"WAV (*.wav)"}, "wav"},
                        "mix_zuvo.wav",
                        tr3(lang, "Exportă și stem-urile procesate (un WAV per pistă, în folderul «…_stems»)",
                            "Also export the processed stems (one WAV per track, in the “…_stems” folder)",
                            "Exportar también los stems procesados (un WAV por pista, en la carpeta «…_stems»)"),
                        settings_.boolean("exportStems", false)});
    if (!answer || answer->path.isEmpty()) {
        logExport("anulat");
        co_return;
    }
    const bool withStems = answer->checkboxOn;
    settings_.setBoolean("exportStems", withStems);
    ExportBundle bundle(answer->path, fileOps());

    const QStringList others = bundle.otherExisting(withStems);
    if (!others.isEmpty()) {
        QStringList lines;
        QStringList names;
        for (const QString& path : others) {
            names << fileName(path);
            QString line = "• " + fileName(path);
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
        const int replace = dialogs().alert(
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

    const ExportStatus written = co_await writeBundle(bundle, mix, withStems);
    if (written.ok()) {
        setNotice(Notice{K::exportDone, bundle.wav()});
        logExport(QString("scris complet %1 (%2 eșantioane) + raport%3")
                      .arg(bundle.wav())
                      .arg(results_.report() ? results_.report()->interval_samples : 0)
                      .arg(withStems ? " + stem-uri" : ""));
    } else if (written.error().kind == ExportError::Kind::Cancelled) {
        logExport("anulat: exportul existent a rămas neschimbat; temporarele operației au fost șterse");
    } else {
        logExport("EȘUAT, fișierele existente au rămas neschimbate: " + written.error().text);
        results_.fail(ErrorCode::Export);
    }
}

QCoro::Task<ExportStatus> ProjectModel::writeBundle(ExportBundle& bundle, QString mix, bool withStems) {
    const QString report = QFileInfo(mix).absolutePath() + "/report.json";
    ExportBundle::StemsRender stems;
    if (withStems) {
        auto job = std::make_shared<EngineJob>();
        export_.stemsStarted(job);
        QPointer<ProjectModel> model(this);
        stems = [model, job](QString dir) -> QCoro::Task<ExportStatus> {
            if (!model) // nothing to render stems for: never commit an empty folder
                co_return ExportError{ExportError::Kind::Cancelled, "modelul nu mai există"};
            const QString out =
                Engine::workDir() + "/export-" + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
            RenderOptions options;
            options.outDir = out;
            options.cacheMaxMB = cacheMaxMB(model->settings_);
            options.stemsDir = dir;
            options.onProgress = [model](double fraction) {
                QMetaObject::invokeMethod(
                    model,
                    [model, fraction] {
                        if (model) model->export_.progressed(fraction);
                    },
                    Qt::QueuedConnection);
            };
            const auto result = co_await Engine::run(job, model->tracks_, model->master_, options);
            QDir(out).removeRecursively();
            if (job->isCancelled() || (!result.ok() && result.error().kind() == EngineError::Kind::Cancelled))
                co_return ExportError{ExportError::Kind::Cancelled, "anulat"};
            if (!result.ok()) co_return ExportError{ExportError::Kind::Engine, result.error().text()};
            co_return {};
        };
    }
    QPointer<ProjectModel> alive(this);
    const ExportStatus written = co_await bundle.write(mix, report, stems);
    if (alive) {
        if (written.ok()) {
            QString parts = fileName(bundle.wav()) + ", " + fileName(bundle.jsonTarget());
            if (withStems) parts += ", " + fileName(bundle.stemsTarget());
            logExport("pachet complet: " + parts);
        }
        export_.stemsEnded();
    }
    co_return written;
}

ExportStatus ProjectModel::writeExport(const QString& to) {
    const auto& mixPath = results_.mixPath();
    if (!mixPath) return ExportError{ExportError::Kind::Engine, EngineError::missing().text()};
    if (FileStatus placed = safeReplace(fileOps(), to, *mixPath); !placed.ok())
        return ExportError{ExportError::Kind::File, placed.error().message};
    const QString report = QFileInfo(*mixPath).absolutePath() + "/report.json";
    if (fileOps().exists(report)) {
        const QFileInfo target(to);
        const QString json = target.absolutePath() + "/" + target.completeBaseName() + ".json";
        if (FileStatus placed = safeReplace(fileOps(), json, report); !placed.ok())
            return ExportError{ExportError::Kind::File, placed.error().message};
    }
    return {};
}

} // namespace zuvo::app
