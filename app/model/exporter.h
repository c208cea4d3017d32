#pragma once
// The export of the mix: bring it up to date (a render of the whole project
// when needed), ask the editor, write the bundle (the mix, its report beside
// it and, when asked for, a stems render of the whole project) and report
// how it went. A part of the project model; the state a view shows is
// parts::MixExport.

#include <functional>
#include <optional>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "model/files/dialogs.h"
#include "model/files/export_bundle.h"
#include "model/records/notice.h"
#include "model/renderer.h"
#include "shell/core/lang.h"

namespace zuvo::app {

class Dialogs;
class FileOps;
class Settings;

namespace parts {
class MixExport;
class RenderResults;
} // namespace parts

class Exporter final : public QObject {
public:
    // What an export asks of the model.
    struct Hooks {
        std::function<Dialogs&()> dialogs;
        std::function<FileOps&()> fileOps;
        std::function<void(std::optional<Notice>)> setNotice;
        // A render of the current state; resumes when it has ended.
        std::function<QCoro::Task<>()> render;
        // Sets the preview without a render; back on, it asks for one.
        std::function<void(bool on)> setPreview;
    };

    // Everything handed in must outlive the exporter. The stems are
    // rendered in the folders' "out/<id>".
    Exporter(RenderDocument document, Settings& settings, RenderFolders& folders, const Renderer& renderer,
             parts::RenderResults& results, parts::MixExport& state, Hooks hooks);

    // Renders the whole project when needed (the preview off meanwhile),
    // then the interactive export.
    QCoro::Task<> exportMix() { return run(std::nullopt); }
    // The export that failed last, again to its destination with its stems
    // choice (no save panel); nothing when the last export did not fail.
    QCoro::Task<> retryExport();
    bool canRetry() const { return retry_.has_value(); }
    // The interactive export of the current mix; outcomes go to the notice,
    // the error and the log. `again` answers the save panel instead of the
    // editor (a retry).
    QCoro::Task<> exportCurrentMix(std::optional<SaveAnswer> again = std::nullopt);
    // The save panel's answer of the last export when it failed: what a
    // retry exports to. None after a success, a cancel or before any.
    const std::optional<SaveAnswer>& retryAnswer() const { return retry_; }
    // The current mix (and its report, when there is one) to `to`, without
    // dialogs or stems.
    ExportStatus writeExport(const QString& to);

private:
    QCoro::Task<> run(std::optional<SaveAnswer> again);
    // Why the current mix cannot be exported, in `lang`; none when it can.
    std::optional<QString> blocker(Lang lang) const;
    // Writes the bundle from the mix file, the "report.json" beside it and,
    // with stems, a stems render of the whole project.
    QCoro::Task<ExportStatus> writeBundle(ExportBundle& bundle, QString mix, bool withStems);
    // The error token of a failed export of `mix`: what it met, in the
    // folders the editor knows.
    ErrorToken failure(const ExportError& error, const ExportBundle& bundle, const QString& mix) const;

    RenderDocument doc_;
    Settings& settings_;
    RenderFolders& folders_;
    const Renderer& renderer_;
    parts::RenderResults& results_;
    parts::MixExport& state_;
    Hooks hooks_;
    std::optional<SaveAnswer> retry_;
};

} // namespace zuvo::app
