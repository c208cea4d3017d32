#pragma once
// What the renders of the project produced: the processed mix's report,
// peaks and file, the waveforms of the sources and of the processed tracks,
// and how the newest render stands (running, its progress, stale, cancelled,
// the error shown). The render queue beside it runs the renders; the project
// model tells this part what each one brought, and the views that show them
// listen to this part.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "model/blocked.h"
#include "model/records/engine_answers.h"
#include "model/records/report.h"
#include "model/wave_map.h"
#include "shell/core/error_token.h"

namespace zuvo::app {

namespace parts {

class RenderResults final : public QObject {
    Q_OBJECT
public:
    // Every assignment is reported, also of an equal value.
    enum class Field {
        Report,
        Peaks,
        SrcWaves,
        ProcWaves,
        ProcWaveSig,
        RenderSig,
        Rendering,
        Progress,
        Stale,
        CancelNote,
        Error
    };
    Q_ENUM(Field)

    using QObject::QObject;

    const std::optional<Report>& report() const { return report_; }
    const std::optional<Peaks>& peaks() const { return peaks_; }
    // The processed mix's file.
    const std::optional<QString>& mixPath() const { return mixPath_; }
    // The signature of the state the report was rendered from.
    const QString& renderSig() const { return renderSig_; }
    const WaveMap& srcWaves() const { return srcWaves_; }
    const WaveMap& procWaves() const { return procWaves_; }
    const QString& procWaveSig() const { return procWaveSig_; }
    // The interval of the last render of the whole project.
    std::int64_t fullStart() const { return fullStart_; }
    std::int64_t fullLen() const { return fullLen_; }
    // The key of the original mix the transport holds.
    const QString& origKey() const { return origKey_; }
    bool rendering() const { return rendering_; }
    std::optional<double> progress() const { return progress_; }
    // The results no longer show the current state.
    bool stale() const { return stale_; }
    // The editor cancelled the last render.
    bool cancelNote() const { return cancelNote_; }
    // The error token shown: a render's, or of playing, saving or exporting.
    const std::optional<ErrorToken>& error() const { return error_; }
    // The error that blocks the processed results: error() unless the
    // engine is missing.
    std::optional<Blocked> blocked() const;
    // A failed render that blocks the processed mix: blocked() less the
    // failures of playback, saving and export.
    std::optional<Blocked> renderBlocked() const;
    // A newer processed mix is on its way: a render runs or the results are
    // stale, and nothing blocks.
    bool processedUpdating() const;

    // A render was asked for: the results are stale until it ends.
    void queued();
    // A render started: running at 0, no error.
    void started();
    void progressed(double fraction);
    // The processed mix of a render of `sig`; with `whole`, the render
    // covered the whole project.
    void takeMix(QString path, Report report, Peaks peaks, WaveMap procWaves, QString sig, bool whole);
    void takeOriginal(QString key) { origKey_ = std::move(key); }
    void takeSourceWaves(WaveMap waves);
    // The newest render ended, whatever it brought.
    void ended();
    void cancelled();
    void clearCancelNote() { setCancelNote(false); }
    // Nothing to render: no report nor peaks, nothing stale.
    void emptied();
    // No results at all.
    void clear();
    void fail(ErrorToken token);
    void clearError();

signals:
    void changed(zuvo::app::parts::RenderResults::Field field);

private:
    void setRendering(bool on);
    void setProgress(std::optional<double> fraction);
    void setStale(bool on);
    void setCancelNote(bool on);
    void setError(std::optional<ErrorToken> token);
    void dropReport();

    std::optional<Report> report_;
    std::optional<Peaks> peaks_;
    std::optional<QString> mixPath_;
    QString renderSig_;
    WaveMap srcWaves_;
    WaveMap procWaves_;
    QString procWaveSig_;
    std::int64_t fullStart_ = 0;
    std::int64_t fullLen_ = 0;
    QString origKey_;
    bool rendering_ = false;
    std::optional<double> progress_;
    bool stale_ = false;
    bool cancelNote_ = false;
    std::optional<ErrorToken> error_;
};

} // namespace parts

} // namespace zuvo::app
