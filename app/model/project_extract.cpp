// The reference video's sound as tracks: every audio stream into a WAV file
// of its own, imported and placed where the video's sound belongs.
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "base/samples.h"
#include "model/bridge/engine.h"
#include "model/files/dialogs.h"
#include "model/files/temp_records.h"
#include "model/import_queue.h"
#include "model/project_import.h"
#include "model/project_model.h"
#include "model/video_part.h"
#include "shell/core/atomic_file.h"
#include "shell/core/log.h"
#include "video/extract/extract_audio.h"

namespace zuvo::app {

namespace {
const QString kCategory = QStringLiteral("video");

// Stream 0 goes to the chosen file; stream i to "<base>_s<i+1>.<ext>"
// beside it. An extra stream never replaces a file: an existing name moves
// on to "<base>-<n>_s<i+1>.<ext>", n = 2, 3, …
QString streamTarget(const QString& chosen, int i) {
    if (i == 0) return chosen;
    const QFileInfo info(chosen);
    const QString base = info.completeBaseName();
    const QString ext = info.suffix().isEmpty() ? QString() : "." + info.suffix();
    const QString tail = QStringLiteral("_s%1").arg(i + 1) + ext;
    QString path = info.dir().filePath(base + tail);
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = info.dir().filePath(QStringLiteral("%1-%2").arg(base).arg(n) + tail);
    return path;
}

// A render as its own task on the event loop, not awaited.
void renderSoon(ProjectModel& model) {
    QTimer::singleShot(0, &model, [&model] { [](ProjectModel& m) -> QCoro::Task<> { co_await m.render(); }(model); });
}
} // namespace

void extractVideoAudioPanel(ProjectModel& model) {
    const std::optional<VideoRef>& ref = model.videoPart().monitor().ref();
    if (!ref) return;
    const QFileInfo video(ref->path);
    const std::optional<SaveAnswer> answer = model.dialogs().save(
        SavePanel{FileType{{"WAV (*.wav)"}, "wav"}, video.dir().filePath(video.completeBaseName() + "_audio.wav")});
    if (!answer || answer->path.isEmpty()) {
        Log::write(kCategory, QStringLiteral("extragere anulată la alegerea destinației"));
        return;
    }
    QTimer::singleShot(0, &model, [&model, path = answer->path] {
        [](ProjectModel& m, QString to) -> QCoro::Task<> { co_await extractVideoAudio(m, to); }(model, path);
    });
}

QCoro::Task<> extractVideoAudio(ProjectModel& model, QString target) {
    parts::Video& part = model.videoPart();
    VideoMonitor& monitor = part.monitor();
    if (!monitor.ref() || !monitor.state().is(VideoState::Kind::Ready) || part.extracting()) co_return;
    // One cancel per request: the flag is cleared here only, so a cancel
    // given while the streams are counted or between two streams counts too.
    const std::shared_ptr<ExtractFlag> flag = monitor.extractFlag();
    flag->cancel = false;
    part.setExtracting(0.0);
    const QString video = monitor.ref()->path;
    const std::int64_t offset = monitor.ref()->offsetSamples;
    QPointer<ProjectModel> alive(&model);

    QFuture<int> counted = QtConcurrent::run([video] { return audioStreamCount(video); });
    const int count = co_await counted;
    if (!alive) co_return;
    const int n = std::max(count, 1);
    const Role role = count < 2 ? Role::Dialogue : Role::Unassigned;
    QStringList names;
    bool added = false;

    // A failure keeps the tracks of earlier streams (saved as each was
    // appended); they are rendered.
    auto fail = [&](const QString& logText, std::optional<Notice> notice) {
        Log::write(kCategory, "extragere eșuată: " + logText);
        model.clearRenderError();
        model.setNotice(notice);
        if (added) renderSoon(model);
        part.setExtracting(std::nullopt);
    };

    const auto cancelled = [&] {
        if (!flag->cancel) return false;
        fail(ExtractError::cancelled().description(), std::nullopt);
        return true;
    };
    if (cancelled()) co_return;

    for (int i = 0; i < n; ++i) {
        const QString to = streamTarget(target, i);
        const bool existed = QFileInfo::exists(to);
        // The partial file lies in the editor's folder: recorded, so that a
        // start after a kill removes it, and named afresh, so that nothing
        // already there is taken for it.
        QString partial = hiddenTempPath(to, 6);
        while (QFileInfo::exists(partial) || QFileInfo(partial).isSymLink()) partial = hiddenTempPath(to, 6);
        auto record = TempRecords::app().record(partial);
        if (!record) logUnrecorded(partial, record.error());
        auto recorded = record ? std::make_shared<TempRecords::Record>(std::move(record).value()) : nullptr;
        ExtractJob job;
        job.from = video;
        job.to = to;
        job.partial = partial;
        job.stream = i;
        job.flag = flag;
        job.flagCleared = true;
        if (recorded) {
            // Its identity proves it from its making where it has a birth
            // time, and otherwise only once its bytes are all written.
            const auto identify = [recorded, partial](bool done) {
                return [recorded, partial, done](int fd) {
                    if (const FileStatus noted = recorded->identify(fd, done); !noted.ok())
                        logUnrecorded(partial, noted.error());
                };
            };
            job.made = identify(false);
            job.written = identify(true);
        }
        job.receiver = &model;
        job.progress = [&part, i, n](double fraction) { part.setExtracting((i + fraction) / n); };
        const ExtractResult extracted = co_await extractAudio(std::move(job));
        if (!alive) co_return;
        if (!extracted.ok()) {
            const ExtractError& e = extracted.error();
            std::optional<Notice> notice;
            if (e.kind() == ExtractError::Kind::NoAudio) notice = Notice{K::videoExtractNoAudio, QString()};
            else if (e.kind() != ExtractError::Kind::Cancelled) notice = Notice{K::videoExtractFail, e.description()};
            fail(e.description(), notice);
            co_return;
        }
        const ExtractedAudio& audio = extracted.value();
        auto probed = co_await Engine::probe(to);
        if (!alive) co_return;
        if (cancelled()) co_return;
        if (!probed.ok()) {
            fail(probed.error().text(), probeFailureNotice(QFileInfo(to).fileName(), probed.error()));
            co_return;
        }
        const QString name = QFileInfo(to).fileName();
        const std::size_t before = model.tracks().size();
        const std::int64_t start = offset + std::llround(audio.startSeconds * double(kProjectRateHz));
        // Saved now, rendered once after the last stream.
        model.imports().appendTracks(to, video, probed.value(), name, role, start, false);
        added = added || model.tracks().size() > before;
        names << name;
        Log::write(kCategory, QStringLiteral("sunet extras ca pistă (acțiune explicită), flux %1/%2: %3 %4 eșantioane "
                                             "%5 Hz %6 can; poziție %7; suprascris=%8; originalul neatins")
                                  .arg(i + 1)
                                  .arg(n)
                                  .arg(name)
                                  .arg(audio.frames)
                                  .arg(qint64(audio.rate))
                                  .arg(audio.channels)
                                  .arg(start)
                                  .arg(existed ? "true" : "false"));
    }
    model.setNotice(Notice{K::videoExtractDone, names.join(", ")});
    co_await model.render();
    if (!alive) co_return;
    part.setExtracting(std::nullopt);
}

} // namespace zuvo::app
