/*
 * Sorts added paths into a WAV and an AIFF queue, each drained by one coroutine that takes a file
 * at a time. A WAV is probed where it lies; an AIFF is first decoded into a copy and the copy
 * probed, and both end in appendTracks(), which commits to the sink. Lost copies are rebuilt by
 * the AIFF coroutine ahead of new files and return through reinsert(). The queue may be destroyed
 * or its project changed during a co_await, so a QPointer and an epoch taken at the start guard
 * what follows; flag_ carries a cancel into the decoding.
 */
#include "model/import_queue.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <utility>

#include "media/import/audio_kind.h"
#include "media/roles/channel_pairs.h"
#include "model/bridge/engine.h"
#include "model/files/role_library.h"
#include "model/files/source_stamp.h"
#include "model/records/store.h"
#include "shell/core/file_ops.h"
#include "shell/core/log.h"

namespace zuvo::app {

namespace {

const QString kImport = QStringLiteral("import");
const QString kProject = QStringLiteral("project");

QString seconds(const QElapsedTimer& t) { return QString::number(t.elapsed() / 1000.0, 'f', 2); }
QString whole(double v) { return QString::number(std::llround(v)); }

// How many files a notice names before it counts the rest.
constexpr int kNamedFiles = 3;

} // namespace

QString describe(const ConvertFailure& failure) {
    return std::visit([](const auto& e) { return e.description(); }, failure);
}

K noticeKey(const ConvertFailure& failure) {
    // The variant holds one of two types, so once this test fails std::get below cannot throw. An
    // ImportProblem of any other kind leaves the branch and ends as importFailed.
    if (const auto* p = std::get_if<ImportProblem>(&failure)) {
        if (p->kind() == ImportProblem::Kind::Truncated) return K::importTruncated;
        if (p->kind() == ImportProblem::Kind::NotAiff) return K::importNotAiff;
    } else if (std::get<ExtractError>(failure).kind() == ExtractError::Kind::NoAudio) {
        return K::importNoAudio;
    }
    return K::importFailed;
}

// Five names give the first three joined by commas and a count of 2; with three or fewer the
// subtraction is held at 0.
Notice notStartedNotice(const QStringList& names) {
    return Notice{K::importNotStarted,
                  names.mid(0, kNamedFiles).join(QStringLiteral(", ")),
                  {},
                  int(std::max<qsizetype>(names.size() - kNamedFiles, 0))};
}

ImportQueue::ImportQueue(ImportSink& sink, QObject* parent) : QObject(parent), sink_(sink) {}

QString ImportQueue::importDir() {
    const QString dir = Store::supportDir() + "/Imported";
    QDir().mkpath(dir);
    return dir;
}

void ImportQueue::setImporting(std::optional<ImportProgress> value) {
    // Stored before the signal, so a slot called directly by it reads the new value from
    // importing().
    importing_ = std::move(value);
    emit changed(ModelField::Importing);
}

void ImportQueue::setProbing(std::optional<QString> value) {
    probing_ = std::move(value);
    emit changed(ModelField::Probing);
}

// -- Classification

void ImportQueue::add(const QStringList& paths) {
    // Counted by kind before any check, so a WAV refused below still counts as a WAV in this line.
    int wav = 0, aiff = 0;
    for (const QString& p : paths) {
        const AudioKind k = audioKindOf(p);
        wav += k == AudioKind::Wav;
        aiff += k == AudioKind::Aiff;
    }
    Log::write(kImport, QString("primite %1 fișiere; WAV %2, AIFF %3, alte tipuri %4")
                            .arg(paths.size())
                            .arg(wav)
                            .arg(aiff)
                            .arg(paths.size() - wav - aiff));
    std::vector<QString> wavs, aiffs;
    // Each reason's refusals on one line, a flood as its first names and
    // the count.
    QStringList badNames, notWav, unsupported;
    QSet<QString> extensions; // of the unsupported files
    for (const QString& p : paths) {
        // Tested before the kind, so an undecodable name is the one reason given, whatever the
        // file holds.
        if (undecodableName(p)) {
            refuse(K::importBadName, fileName(p));
            badNames << fileName(p);
            continue;
        }
        switch (audioKindOf(p)) {
        case AudioKind::Wav:
            if (looksLikeWav(p)) {
                wavs.push_back(p);
            } else {
                refuse(K::importNotWav, fileName(p));
                notWav << fileName(p);
            }
            break;
        case AudioKind::Aiff:
            // Queued unread: the header is checked in convertAiff(), so a bad AIFF is refused only
            // when its turn comes.
            aiffs.push_back(p);
            break;
        case AudioKind::Other:
            refuse(K::importUnsupported, fileName(p));
            unsupported << fileName(p);
            extensions << fileExtension(p);
            break;
        }
    }
    // A type is named when the refused files share one.
    const QString type = extensions.size() == 1 ? " (." + Log::shortName(*extensions.cbegin()) + ")" : QString();
    const std::pair<const QStringList*, QString> refusals[] = {
        {&badNames, QStringLiteral("numele nu este text UTF-8 valid")},
        {&notWav, QStringLiteral("antet WAV invalid")},
        {&unsupported, "tip neacceptat" + type},
    };
    for (const auto& [names, why] : refusals)
        if (!names->isEmpty()) Log::write(kImport, "refuzat " + Log::named(*names) + ": " + why);
    // The whole batch is queued before the task starts, because a QCoro task runs at once up to
    // its first suspension and takes the front file before this call returns.
    if (!wavs.empty()) {
        wavQueue_.insert(wavQueue_.end(), wavs.begin(), wavs.end());
        startWavQueue();
    }
    if (!aiffs.empty()) {
        aiffQueue_.insert(aiffQueue_.end(), aiffs.begin(), aiffs.end());
        startAiffQueue();
    }
}

// -- What the editor is told

void ImportQueue::raise(Notice part, bool named) {
    // The issue this queue shows grows, over later imports too, until the
    // editor closes it; one the editor closed or another part replaced
    // starts afresh. A file named for a reason is not named again.
    std::optional<Notice> issue = raised_ && sink_.issue() == raised_ ? raised_ : std::nullopt;
    if (!issue) {
        issue = std::move(part);
    } else {
        // Looks for the part with the same reason, the head first and then `more`. Refusing a.wav
        // and b.wav for one reason leaves a single part reading "a.wav, b.wav"; a file with
        // another reason becomes a new entry in `more`. Unnamed parts skip the search and are
        // appended as they are.
        Notice* same = named && issue->key == part.key ? &*issue : nullptr;
        for (Notice& m : issue->more)
            if (named && !same && m.key == part.key) same = &m;
        if (!same) issue->more.push_back(std::move(part));
        else if (!same->extra.split(QStringLiteral(", ")).contains(part.extra))
            same->extra += QStringLiteral(", ") + part.extra;
    }
    // Kept as a copy of what the sink receives: the next raise() compares the two to learn whether
    // this issue still stands.
    raised_ = issue;
    sink_.setIssue(std::move(issue));
}

void ImportQueue::refuse(K why, const QString& name) { raise(Notice{why, name}, true); }

// -- The two tasks

bool ImportQueue::holds(const QString& path) const {
    // A file leaves its deque before the work on it begins, so the running one is found only in
    // currentWav_ or currentAiff_.
    return currentWav_ == path || currentAiff_ == path ||
           std::find(wavQueue_.begin(), wavQueue_.end(), path) != wavQueue_.end() ||
           std::find(aiffQueue_.begin(), aiffQueue_.end(), path) != aiffQueue_.end();
}

void ImportQueue::startWavQueue() {
    // A running task tests its queue again after each file, so it also picks up what was added
    // meanwhile; a second task would break the one-at-a-time order.
    if (wavRunning_) return;
    // Set before the call, since the coroutine runs straight into its first file and may signal
    // listeners that add more.
    wavRunning_ = true;
    wavTask();
}

void ImportQueue::startAiffQueue() {
    if (aiffRunning_) return;
    aiffRunning_ = true;
    aiffTask();
}

QCoro::Task<> ImportQueue::wavTask() {
    QPointer<ImportQueue> self(this);
    while (!wavQueue_.empty()) {
        const QString next = wavQueue_.front();
        wavQueue_.pop_front();
        currentWav_ = next;
        co_await importWav(next);
        // The coroutine's frame can outlive the queue; after a wait no member may be touched until
        // the QPointer shows that the object still exists.
        if (!self) co_return;
        currentWav_.reset();
    }
    // Idle before it says so: a file added on that word starts a task anew.
    wavRunning_ = false;
    setProbing(std::nullopt);
}

QCoro::Task<> ImportQueue::aiffTask() {
    QPointer<ImportQueue> self(this);
    while (!aiffQueue_.empty() || !regenQueue_.empty()) {
        if (!regenQueue_.empty()) {
            // A copy, not a reference: the element it comes from is erased just below.
            const QUrl url = regenQueue_.front().url;
            std::vector<Track> group;
            // Takes out every track that shares this working copy, in queue order, so a file split
            // into several tracks is decoded once and its tracks go back together.
            std::erase_if(regenQueue_, [&](const Track& t) {
                if (t.url != url) return false;
                group.push_back(t);
                return true;
            });
            co_await regenerate(std::move(group));
        } else {
            const QString next = aiffQueue_.front();
            aiffQueue_.pop_front();
            // Set for added files only; a rebuild is not reported by holds().
            currentAiff_ = next;
            co_await importAiff(next);
            if (!self) co_return;
            currentAiff_.reset();
        }
        if (!self) co_return;
    }
    // Lowered before the signal for the same reason as in wavTask().
    aiffRunning_ = false;
    setImporting(std::nullopt);
}

void ImportQueue::cancel() {
    // importing_ is set while the AIFF task works on a file. The WAV queue is not touched by a
    // cancel.
    if (!importing_) return;
    QStringList dropped;
    for (const QString& path : aiffQueue_) dropped << fileName(path);
    if (!dropped.isEmpty())
        Log::write(kImport, "neîncepute, nu se importă: " + Log::named(dropped.mid(0, Log::kNamed), dropped.size()));
    // Collected here and shown later by tell(), when the running file ends, so that one notice
    // covers both.
    notStarted_ << dropped;
    aiffQueue_.clear();
    // Moved out and cleared before reinsert() reaches the sink, so the task's loop finds nothing
    // left to rebuild. The clear() is needed because a moved-from vector has no promised content.
    std::vector<Track> queued = std::move(regenQueue_);
    regenQueue_.clear();
    // The flag reaches the decoding through its job; the probe of the copy has a job of its own,
    // present only while that probe runs.
    flag_->cancel = true;
    if (probeJob_) probeJob_->cancel();
    Log::write(kImport, "anulare cerută de utilizator");
    // Never rebuilt: they stay as missing tracks, so a later open can try again.
    if (!queued.empty()) reinsert(std::move(queued), false);
}

void ImportQueue::tell(std::optional<Notice> notice) {
    if (!notStarted_.isEmpty()) {
        // With names waiting and no new notice, the one on show is taken as the base, so the names
        // are added to it and do not replace it.
        if (!notice) notice = sink_.notice();
        // The exchange empties the list, so each cancelled batch is told once.
        const Notice rest = notStartedNotice(std::exchange(notStarted_, {}));
        if (notice) notice->more.push_back(rest);
        else notice = rest;
    }
    if (notice) sink_.setNotice(std::move(notice));
}

void ImportQueue::projectCleared() {
    // A running import holds the old number in a local; when it finds the two unequal after its
    // wait, it drops its result.
    ++epoch_;
    notStarted_.clear(); // of the project gone
    wavQueue_.clear();
    regenQueue_.clear();
    regenCurrent_.clear();
}

void ImportQueue::projectReplaced(std::vector<Track> regen, QStringList order) {
    ++epoch_;
    notStarted_.clear();
    // The group being rebuilt belongs to the project replaced; regenerate() will see the new epoch
    // and not put it back.
    regenCurrent_.clear();
    // Only stored here: rebuilding begins when startAiffQueue() is called, or at the next turn of
    // an AIFF task already running.
    regenQueue_ = std::move(regen);
    restoreOrder_ = std::move(order);
}

// -- One WAV file

Notice probeFailureNotice(const QString& name, const EngineError& error) {
    if (error.kind() == EngineError::Kind::Missing) return Notice{K::importMissingEngine, name};
    // Only a Failed error goes on to have its detail read as a token; a token not listed below
    // falls back to importProbeFailed.
    if (error.kind() != EngineError::Kind::Failed) return Notice{K::importProbeFailed, name};
    const ErrorToken token = ErrorToken::read(error.detail());
    const K key = token == ErrorCode::Unsupported ? K::importWavUnsupported
                  : token == ErrorCode::Channels  ? K::importTooManyCh
                  : token == ErrorCode::WavFormat ? K::importNotWav
                                                  : K::importProbeFailed;
    return Notice{key, name};
}

void ImportQueue::reportProbeFailure(const QString& name, const EngineError& error) {
    const Notice why = probeFailureNotice(name, error);
    refuse(why.key, why.extra);
    // A missing engine is shown as an issue but gets no log line here.
    if (error.kind() == EngineError::Kind::Missing) return;
    if (error.kind() == EngineError::Kind::Failed) Log::write(kImport, "WAV " + name + ": refuzat " + error.detail());
    else Log::write(kImport, "WAV " + name + ": EȘUAT " + error.text());
}

QCoro::Task<> ImportQueue::importWav(QString path) {
    QPointer<ImportQueue> self(this);
    const QString name = fileName(path);
    const int epoch = epoch_;
    // Stays set from one file to the next; wavTask() clears it once the queue is empty.
    setProbing(name);
    QElapsedTimer started;
    started.start();
    const EngineResult<WavProbe> probe = co_await Engine::probe(path);
    if (!self) co_return;
    // Comes before the epoch test, so a file that could not be probed is reported even if the
    // project changed meanwhile.
    if (!probe.ok()) {
        reportProbeFailure(name, probe.error());
        co_return;
    }
    if (epoch != epoch_) {
        Log::write(kImport, "WAV " + name + ": proiect schimbat în timpul inspecției; nu se adaugă");
        co_return;
    }
    const WavProbe& p = probe.value();
    // Logged before the append saves the session: who reads the session
    // finds the import's lines in the log.
    Log::write(kImport, QString("WAV %1: %2 can %3 Hz %4 biți %5 %6 cadre; nume=%7; %8 s; originalul neatins")
                            .arg(name)
                            .arg(p.channels)
                            .arg(p.rate)
                            .arg(p.bits)
                            .arg(p.sample_format)
                            .arg(p.frames)
                            .arg(p.names_source.value_or("niciunul"))
                            .arg(seconds(started)));
    // No source is passed: the track plays the added file itself, which has no working copy.
    appendTracks(path, std::nullopt, p, name, Role::Dialogue);
}

// -- One AIFF file

QCoro::Task<ImportQueue::ConvertResult> ImportQueue::convertAiff(QString source, QString copy, QString name) {
    QPointer<ImportQueue> self(this);
    ExtractJob job;
    job.from = source;
    job.to = copy;
    // Cleared when the file began: a cancel set since, while the header was
    // read too, stops the decoding.
    job.flag = flag_;
    job.flagCleared = true;
    job.receiver = this;
    // Captures the function by value and not `this`, because it is called on the decoding's
    // thread.
    if (seam_) job.written = [seam = seam_](int) { seam(ConvertStage::CopyWritten); };
    job.progress = [this, name](double f) {
        // The name test keeps a late report from changing the bar after it was cleared or moved on
        // to another file.
        if (importing_ && importing_->name == name) setImporting(ImportProgress{name, f});
    };

    // add() queues only AIFF files, so this branch serves rebuilds, whose source may be of another
    // kind.
    if (audioKindOf(source) != AudioKind::Aiff) {
        // A copy first made from other media: its stream number is in its name.
        static const QRegularExpression streamSuffix("_s(\\d+)$");
        const QRegularExpressionMatch m = streamSuffix.match(fileBase(copy));
        const int n = m.hasMatch() ? m.captured(1).toInt() : 1;
        // Names count streams from 1 and the job from 0: a copy ending in _s3 asks for stream 2,
        // one without a suffix for stream 0, and _s0 is held at 0.
        job.stream = std::max(n - 1, 0);
        const ExtractResult r = co_await extractAudio(job);
        if (!r.ok()) co_return ConvertFailure(r.error());
        const ExtractedAudio& a = r.value();
        // There is no AIFF header to read here, so one is filled from the decoded audio and the
        // callers can log both branches alike.
        co_return Converted{AiffHeader{a.frames, a.rate, a.channels, 32, std::nullopt, 0, 0}, a};
    }

    // Read on a pool thread to keep the main thread free; the path is captured by value since the
    // lambda runs outside this frame.
    QFuture<Result<AiffHeader, ImportProblem>> reading =
        QtConcurrent::run([source] { return AiffHeader::read(source); });
    const Result<AiffHeader, ImportProblem> read = co_await reading;
    if (!read) co_return ConvertFailure(read.error());
    const AiffHeader header = *read;
    if (!self) co_return ConvertFailure(ExtractError::cancelled());
    if (seam_) seam_(ConvertStage::HeaderRead);
    if (flag_->cancel) co_return ConvertFailure(ExtractError::cancelled());
    const ExtractResult r = co_await extractAudio(job);
    if (!r.ok()) co_return ConvertFailure(r.error());
    // Compressed sound is checked here, by what the decoder delivered.
    if (r.value().frames != header.decodedFrames()) {
        // Any difference fails, too many frames as well as too few, and the copy is removed so
        // that it does not stay under the name of a good one.
        QFile::remove(copy);
        co_return ConvertFailure(ImportProblem::truncated(header.decodedFrames(), r.value().frames));
    }
    co_return Converted{header, r.value()};
}

QCoro::Task<> ImportQueue::importAiff(QString path) {
    QPointer<ImportQueue> self(this);
    const QString name = fileName(path);
    setImporting(ImportProgress{name, 0});
    // Cleared for each file, so a cancel meant for an earlier one does not stop this one.
    flag_->cancel = false;
    sink_.setNotice(std::nullopt);
    QElapsedTimer started;
    started.start();
    const int epoch = epoch_;

    // The stamp is read before the decoding because the copy's name is built from it.
    const std::optional<QString> stamp = sourceStamp(path);
    const QString copy = importDir() + "/" + workingCopyName(path, stamp);
    const ConvertResult converted = co_await convertAiff(path, copy, name);
    if (!self) co_return;
    // A cancel that came while the file converted or its copy was probed
    // ends it, whatever the conversion brought.
    const auto cancelled = [&] {
        if (!flag_->cancel) return false;
        tell(Notice{K::importCancelled, name});
        Log::write(kImport, "AIFF " + name + ": anulat; nicio pistă adăugată");
        return true;
    };
    const auto fail = [&](const QString& error, const K key) {
        // An error may be the effect of the cancel itself, so the cancel is tested first and told
        // as such, not as a refusal.
        if (cancelled()) return;
        refuse(key, name);
        Log::write(kImport, "AIFF " + name + ": EȘUAT: " + error);
    };
    if (!converted) {
        fail(describe(converted.error()), noticeKey(converted.error()));
        co_return;
    }
    if (cancelled()) co_return;
    const Converted& c = *converted;
    if (epoch != epoch_) {
        Log::write(kImport, "AIFF " + name +
                                ": proiect schimbat în timpul conversiei; pista nu se adaugă (copia rămâne în " + copy +
                                ")");
        co_return;
    }
    // Exists only around this wait, which gives cancel() something to end; it is reset after the
    // QPointer test because it is a member.
    probeJob_ = std::make_shared<EngineJob>();
    const EngineResult<WavProbe> probe = co_await Engine::probe(copy, probeJob_);
    if (!self) co_return;
    probeJob_.reset();
    if (epoch != epoch_) co_return;
    // A probe ended by a cancel arrives here as an error, and fail() turns it into the cancelled
    // notice.
    if (!probe.ok()) {
        fail("sondarea copiei: " + probe.error().text(), K::importFailed);
        co_return;
    }
    // Last chance to cancel: the probe may have succeeded although the flag was raised meanwhile.
    // After this the tracks are committed.
    if (cancelled()) co_return;
    QString line = QString("AIFF %1: %2 cadre %3 Hz %4 can %5 biți")
                       .arg(name)
                       .arg(c.header.frames)
                       .arg(whole(c.header.rate))
                       .arg(c.header.channels)
                       .arg(c.header.bits);
    if (c.header.compression) line += " " + *c.header.compression;
    line += QString(" → WAV float32 %1 Hz %2 can în %3; %4 s; originalul neatins")
                .arg(whole(c.audio.rate))
                .arg(c.audio.channels)
                .arg(copy)
                .arg(seconds(started));
    Log::write(kImport, line);
    appendTracks(copy, path, probe.value(), name, Role::Dialogue);
    // For more than two channels appendTracks() has already set a notice about the channels, which
    // is kept; tell() then only adds files left unstarted. Other files get the plain importDone.
    if (!(probe.value().channels > 2 && sink_.notice())) tell(Notice{K::importDone, name});
    else tell(std::nullopt);
}

// -- Rebuilding lost working copies

void ImportQueue::reinsert(std::vector<Track> tracks, bool render) {
    std::vector<Track> list = sink_.tracks();
    list.insert(list.end(), tracks.begin(), tracks.end());
    const auto position = [this](const Track& t) {
        const qsizetype i = restoreOrder_.indexOf(t.id);
        // Tracks missing from the restored order rank last, and the stable sort keeps them as they
        // stood. With order a, b, c and b just rebuilt, the list a, c, b becomes a, b, c.
        return i < 0 ? std::numeric_limits<qsizetype>::max() : i;
    };
    std::stable_sort(list.begin(), list.end(),
                     [&](const Track& a, const Track& b) { return position(a) < position(b); });
    Change change = Change::replace(std::move(list));
    change.render = render;
    sink_.commit(std::move(change));
}

QCoro::Task<> ImportQueue::regenerate(std::vector<Track> group) {
    QPointer<ImportQueue> self(this);
    if (group.empty() || !group.front().source) co_return;
    const QString source = group.front().source->toLocalFile();
    const QString copy = group.front().url.toLocalFile();
    const QString name = fileName(source);
    const int epoch = epoch_;
    // The group has left regenQueue_ and is not put back until reinsert(), so it is kept here for
    // regenCurrent() to show meanwhile.
    regenCurrent_ = group;
    setImporting(ImportProgress{name, 0});
    flag_->cancel = false;
    QElapsedTimer started;
    started.start();
    // The copy's folder may be lost along with the copy.
    QDir().mkpath(QFileInfo(copy).absolutePath());
    const ConvertResult converted = co_await convertAiff(source, copy, name);
    // Returns without clearing regenCurrent_: whatever raised the epoch has cleared it already.
    if (!self || epoch != epoch_) co_return;
    regenCurrent_.clear();
    if (!converted) {
        Log::write(kProject, "regenerare EȘUATĂ pentru " + name + ": " + describe(converted.error()));
        if (flag_->cancel) tell(Notice{K::importCancelled, name});
        else refuse(K::importFailed, name);
        // Kept as missing tracks with their settings; a later open tries again.
        reinsert(std::move(group), true);
        co_return;
    }
    const Converted& c = *converted;
    Log::write(kProject, QString("copie regenerată din original: %1 → %2; %3 cadre; %4 s")
                             .arg(name)
                             .arg(copy)
                             .arg(c.header.frames)
                             .arg(seconds(started)));
    reinsert(std::move(group), true);
    tell(std::nullopt); // a cancel that came too late for this file still stopped the rest
}

// -- Tracks of one probed file

void ImportQueue::appendTracks(const QString& wav, const std::optional<QString>& source, const WavProbe& info,
                               const QString& name, Role defaultRole, std::int64_t start, bool render) {
    // Taken from the original where there is one, so ids and role maps follow its name and not the
    // working copy's. "My Mix" gives the stem "my_mix", while maps are looked up with the base as
    // written.
    const QString base = fileBase(source.value_or(wav));
    const QString stem = base.toLower().replace(' ', '_');
    Track proto;
    proto.url = QUrl::fromLocalFile(wav);
    proto.startSample = start;
    if (source) {
        proto.source = QUrl::fromLocalFile(*source);
        proto.sourceStamp = sourceStamp(*source);
    }
    const auto commit = [&](std::vector<Track> tracks) {
        Change change = Change::append(std::move(tracks));
        change.render = render;
        return sink_.commit(std::move(change));
    };
    // One or two channels make a single track with the bare stem as its id and no channel fields
    // set.
    if (info.channels <= 2) {
        Track t = proto;
        t.id = stem;
        t.role = defaultRole;
        commit({std::move(t)});
        return;
    }

    const std::map<int, int> pairs = ChannelPairs::detect(info);
    const QString sig = RoleLibrary::signature(info, pairs);
    // The probe may list fewer names than channels; those beyond the list have no name.
    const auto nameOf = [&info](int i) { return i < int(info.names.size()) ? info.names[i] : std::nullopt; };
    const auto silentOf = [&info](int i) -> std::optional<bool> {
        // Three answers: unknown when no peak was listed for the channel, silent when its entry is
        // empty, not silent when it holds a value.
        if (i >= int(info.peak_db.size())) return std::nullopt;
        return !info.peak_db[i].has_value();
    };
    std::vector<Track> fresh;
    QStringList silent;
    // Channels count from 0 here and from 1 in ids and keys. Six channels with a pair at 2 give
    // _c1, _c2, _c3-4, _c5 and _c6: five tracks.
    for (int h = 0; h < info.channels;) {
        Track t = proto;
        t.role = Role::Unassigned;
        t.channel = h;
        t.channelCount = info.channels;
        t.channelName = nameOf(h);
        t.silent = silentOf(h);
        t.structSig = sig;
        if (t.silent == true) silent << QString::number(h + 1);
        const QString number = QString::number(h + 1);
        if (pairs.count(h)) {
            // Only the pair's key is used; the right channel is taken to be the next one, which is
            // why the loop then steps by 2.
            const int r = h + 1;
            t.channelR = r;
            t.channelNameR = nameOf(r);
            t.silentR = silentOf(r);
            if (t.silentR == true) silent << QString::number(r + 1);
            t.id = boundedTrackId(stem, "_c" + number + "-" + QString::number(r + 1));
            const auto common =
                Track::commonBase(t.channelName.value_or(QString()), t.channelNameR.value_or(QString()));
            // The key under which a role map remembers this track: what the two names have in
            // common, else the numbers, as in "#3+4".
            t.mapKey = common ? *common : "#" + number + "+" + QString::number(r + 1);
            h += 2;
        } else {
            t.id = boundedTrackId(stem, "_c" + number);
            t.mapKey = t.channelName && !t.channelName->isEmpty() ? *t.channelName : "#" + number;
            h += 1;
        }
        fresh.push_back(std::move(t));
    }
    // Done before the commit, so the tracks enter the project with their roles already set.
    const RoleMapOutcome roles = applyRoleMap(fresh, sig, base);
    QString line = QString("multicanal %1: %2 canale → %3 piste (%4 perechi stereo legate din metadate); "
                           "mapare aplicată: %5; structură %6")
                       .arg(name)
                       .arg(info.channels)
                       .arg(fresh.size())
                       .arg(pairs.size())
                       .arg(roles.applied)
                       .arg(sig);
    if (roles.changed) line += "; SCHIMBATĂ " + *roles.changed;
    Log::write(kImport, line);
    const QStringList ids = commit(std::move(fresh));
    // Uses the ids the commit returned, as `fresh` has been moved from.
    if (!ids.isEmpty()) sink_.select(ids.front());
    if (roles.applied > 0) {
        sink_.setNotice(Notice{K::roleMapApplied, QString::number(roles.applied)});
    } else {
        QString detail = name + " · " + QString::number(info.channels);
        if (!pairs.empty()) detail += " · " + QString::number(pairs.size()) + " × L+R";
        sink_.setNotice(Notice{K::importChannels, detail});
    }
    // Both are raised unnamed, since their details are not file names and must not merge with
    // others. Silent channels are told only when no changed map is.
    if (roles.changed) raise(Notice{K::roleMapChanged, *roles.changed}, false);
    else if (!silent.isEmpty()) raise(Notice{K::importSilent, silent.join(", ")}, false);
}

ImportQueue::RoleMapOutcome ImportQueue::applyRoleMap(std::vector<Track>& tracks, const QString& sig,
                                                      const QString& stem) {
    const std::vector<RoleMap> library = RoleLibrary::all();
    // The whole library is searched for the same structure before any stem is compared. The first
    // match ends the search, even if none of its keys fits; tracks it does not cover keep their
    // role.
    for (const RoleMap& m : library) {
        if (m.signature != sig) continue;
        int applied = 0;
        for (Track& t : tracks) {
            if (!t.mapKey) continue;
            const auto e = m.entries.find(*t.mapKey);
            if (e == m.entries.end()) continue;
            t.role = e->second;
            t.roleSource = RoleSource::Map;
            ++applied;
        }
        return {applied, std::nullopt};
    }
    for (const RoleMap& m : library) {
        if (m.stem != stem) continue;
        int count = 0;
        // Counts channels, not tracks, to compare with the map's channelCount: a pair adds 2, so
        // four single tracks and one pair make 6.
        for (const Track& t : tracks) count += t.channelR ? 2 : 1;
        return {0, QString::number(m.channelCount) + " → " + QString::number(count)};
    }
    // Neither structure nor stem is known: nothing applied and no change, which leads the caller
    // to the importChannels notice.
    return {};
}

} // namespace zuvo::app
