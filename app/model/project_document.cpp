// The project document of the model: the snapshot written to the session and
// project files, and taking a document back (opening, restoring).
#include <algorithm>
#include <limits>
#include <set>

#include <QDateTime>
#include <QFileInfo>

#include "model/files/dialogs.h"
#include "model/files/role_library.h"
#include "model/files/session.h"
#include "model/files/source_stamp.h"
#include "model/files/temp_records.h"
#include "model/import_queue.h"
#include "model/project_model.h"
#include "model/project_parts.h"
#include "model/records/opened_tracks.h"
#include "model/records/store.h"
#include "model/render_results.h"
#include "model/transport.h"
#include "model/undo_history.h"
#include "model/video_part.h"
#include "shell/core/atomic_file.h"
#include "shell/core/log.h"
#include "shell/core/settings.h"
#include "shell/core/text_format.h"

namespace zuvo::app {

namespace {

// Empty for a URL that is not a local file, so the existence checks below count such a track as
// missing.
QString localPath(const QUrl& url) { return url.toLocalFile(); }

QString workingName(const Track& t) { return fileName(localPath(t.url)); }

// apply() and reviewNotice() both build the missing-files text here, so the two texts can be
// compared as strings.
QString joinNames(const std::vector<Track>& tracks, QString (*name)(const Track&)) {
    QStringList names;
    for (const Track& t : tracks) names << name(t);
    return names.join(", ");
}

// The editor's work in a document: what a project file keeps of it beside
// the listening choices (the preview).
bool sameWork(const ProjectFile& a, const ProjectFile& b) {
    // Role maps and the project file's path are left out as well. Tracks compare in order, so the
    // same tracks in another order count as other work.
    return a.tracks == b.tracks && a.master == b.master && a.resolve == b.resolve && a.video == b.video;
}

// What the project file at `path` holds as opening it would show it; none
// when it does not read as a project.
std::optional<ProjectFile> openedWork(const QString& path) {
    // The tracks and the reference pass the same checks as in apply(). Without them a value
    // corrected on opening, such as a replaced track id, would make an untouched project look
    // changed.
    const auto bytes = readRegularFile(path, kMaxProjectBytes);
    if (!bytes) return std::nullopt;
    Decoded<ProjectFile> decoded = ProjectFile::decode(*bytes);
    if (!decoded) return std::nullopt;
    ProjectFile doc = std::move(decoded).value();
    OpenedTracks opened = checkOpenedTracks(std::move(doc.tracks));
    checkOpenedResolveRef(doc.resolve, opened.refused);
    doc.tracks = std::move(opened.tracks);
    return doc;
}

// Stands in when no dialogs are set. Each answer reads as a cancel: no path for the panels, and -1
// for an alert, which matches no button index, so nothing is replaced or cleared.
class NoDialogs final : public Dialogs {
public:
    std::optional<SaveAnswer> save(const SavePanel&) override { return std::nullopt; }
    std::optional<QString> open(const OpenPanel&) override { return std::nullopt; }
    int alert(const Alert&) override { return -1; }
};

} // namespace

Dialogs& ProjectModel::dialogs() {
    static NoDialogs none;
    return parts_->dialogs ? *parts_->dialogs : none;
}

void ProjectModel::setResolveRef(std::optional<ResolveRef> ref) {
    resolveRef_ = std::move(ref);
    notify(Field::ResolveRef);
}

// Tracks being rebuilt are not in tracks_ but in the import queue's two lists. They are added
// here, so that a session or project saved meanwhile does not lose them.
ProjectFile ProjectModel::snapshot() const {
    std::vector<Track> list = tracks_;
    const std::vector<Track>& regenCurrent = parts_->imports->regenCurrent();
    const std::vector<Track>& regenQueue = parts_->imports->regenQueue();
    list.insert(list.end(), regenCurrent.begin(), regenCurrent.end());
    list.insert(list.end(), regenQueue.begin(), regenQueue.end());
    if (!regenCurrent.empty() || !regenQueue.empty()) {
        // Puts the rebuilt tracks back in their places. With the order A, B, C, the tracks A, C, D
        // and B in the queue, the list A, C, D, B gets the positions 0, 2, max, 1 and becomes A,
        // B, C, D. An unknown id takes the maximum because indexOf's -1 would sort it first; the
        // stable sort keeps such tracks in their own order.
        const auto position = [this](const Track& t) {
            const qsizetype i = parts_->imports->restoreOrder().indexOf(t.id);
            return i < 0 ? std::numeric_limits<qsizetype>::max() : i;
        };
        std::stable_sort(list.begin(), list.end(),
                         [&](const Track& a, const Track& b) { return position(a) < position(b); });
    }
    // Only the role maps whose signature a track of this document carries travel with it, not the
    // whole library. Without any signature roleMaps stays unset.
    std::set<QString> signatures;
    for (const Track& t : list)
        if (t.structSig) signatures.insert(*t.structSig);

    ProjectFile doc;
    doc.tracks = std::move(list);
    doc.master = master_;
    doc.preview = preview_;
    doc.previewStart = previewStart_;
    if (!signatures.empty()) {
        std::vector<RoleMap> maps;
        for (RoleMap& m : RoleLibrary::all())
            if (signatures.count(m.signature)) maps.push_back(std::move(m));
        doc.roleMaps = std::move(maps);
    }
    doc.resolve = resolveRef_;
    doc.video = parts_->video.monitor().ref();
    return doc;
}

void ProjectModel::saveSession() {
    // Nothing is written when persistence is off or the guard, if one is set, says no.
    if (!persist_ || (sessionGuard_ && !sessionGuard_())) return;
    QByteArray bytes;
    try {
        ProjectFile doc = snapshot();
        // Only the session names its project file; saveProject() encodes the snapshot without it.
        if (parts_->saved) doc.projectFile = parts_->saved->path;
        bytes = doc.encode();
    } catch (const std::exception& e) {
        // The return comes before the write, so the session file on disk stays as it was.
        Log::write("project", QString("EROARE: sesiunea nu a putut fi codificată: ") + e.what());
        return;
    }
    // Inside an edit group (a drag, most often) every value is written, so
    // that a crash of the program loses none, but only the group's end goes
    // on to the disk.
    const Flush flush = parts_->undo.editing() ? Flush::system : Flush::disk;
    const FileStatus written = parts_->session.write(fileOps(), bytes, flush);
    // Tells endEdit() that the newest session has not been flushed to the disk yet. A failed write
    // leaves this false.
    parts_->sessionUnflushed = written.ok() && flush == Flush::system;
    // Only the first of several failed writes is logged and shown, and only the first good one
    // after them is logged. This compares with the state of the write before, so setFailing() has
    // to come last.
    if (!written.ok() && !parts_->session.failing()) {
        Log::write("project", "EROARE: sesiunea nu a putut fi salvată: " + Log::shortName(written.error().message));
        setNotice(Notice{K::errSave, SessionFile::path()});
    } else if (written.ok() && parts_->session.failing()) {
        Log::write("project", "sesiunea se salvează din nou: " + Log::shortName(SessionFile::path()));
    }
    parts_->session.setFailing(!written.ok());
}

bool ProjectModel::saveProject() {
    const auto answer = dialogs().save({projectFileType(), "proiect.zuvo", std::nullopt, false});
    if (!answer || answer->path.isEmpty()) return false;
    // A repeated suffix is cut to one, whatever its case: "mix.zuvo.zuvo.zuvo" loses five
    // characters twice and becomes "mix.zuvo".
    QString path = answer->path;
    while (fileName(path).toLower().endsWith(".zuvo.zuvo")) path.chop(QString(".zuvo").size());
    // Taken once, so the track count logged below is that of the document written.
    const ProjectFile doc = snapshot();
    FileStatus written;
    try {
        // Its temporary lies in the editor's folder: recorded, so that a
        // start after a kill removes it.
        TempRecords records(TempRecords::dirIn(Store::supportDir()), fileOps());
        written = writeFileAtomically(fileOps(), path, doc.encode(), Flush::disk, &records);
    } catch (const std::exception& e) {
        // An exception from encoding becomes a FileError, so both kinds of failure take the one
        // path below. That path leaves the saved file's name and the session as they were.
        written = FileError{QString("codificare: ") + e.what()};
    }
    if (!written.ok()) {
        Log::write("project", "salvare EȘUATĂ: " + Log::shortName(written.error().message));
        parts_->results.fail(ErrorCode::Save);
        return false;
    }
    // Set before saveSession(), which reads the path from here. The notice also comes first, so
    // that a failed session write can replace it with its own.
    parts_->saved = Parts::Saved{path};
    setNotice(Notice{K::projectSaved, path});
    saveSession(); // names the file
    Log::write("project", QString("salvat %1: %2 piste").arg(Log::shortName(path)).arg(doc.tracks.size()));
    return true;
}

bool ProjectModel::holdsUnsavedWork() const {
    const ProjectFile now = snapshot();
    // Without tracks, video or a Resolve reference there is nothing to lose, even if the master
    // settings were changed. The tracks being rebuilt count, as the snapshot includes them.
    if (now.tracks.empty() && !now.video && !now.resolve) return false;
    // The file as it is now: moved, removed or written anew since, it no
    // longer holds this work.
    const std::optional<ProjectFile> file = parts_->saved ? openedWork(parts_->saved->path) : std::nullopt;
    // A project never saved, or whose file no longer reads, counts as unsaved.
    return !file || !sameWork(*file, now);
}

void ProjectModel::openProject() {
    const auto path = dialogs().open({projectFileType()});
    if (!path || path->isEmpty()) return;
    const Lang lang = this->lang();
    const auto refuse = [&](K why) {
        dialogs().alert(
            {Alert::Style::Warning, L(K::openFailTitle, lang), fillPrintf(L(why, lang), {fileName(*path)}), {"OK"}});
    };
    // The file is read and decoded before the question about unsaved work, so nobody is asked to
    // save or give up a project for a file that cannot be opened.
    const auto bytes = readRegularFile(*path, kMaxProjectBytes);
    if (!bytes) {
        Log::write("project", "deschidere eșuată: " + Log::shortName(bytes.error().message));
        refuse(K::openFailRead);
        return;
    }
    // Decoded here only for the verdict, as apply() merely logs a bad document and shows no
    // dialog. It decodes the same bytes again below.
    if (const Decoded<ProjectFile> decoded = ProjectFile::decode(*bytes); !decoded) {
        Log::write("project", "format necunoscut în " + Log::shortName(*path) + " (" +
                                  Log::shortName(QString::fromStdString(decoded.error().message)) + ")");
        refuse(K::openFailFormat);
        return;
    }
    if (holdsUnsavedWork()) {
        // The answer is the index of the button: 0 saves first, 1 replaces, and 2 or any other
        // value, such as the -1 of NoDialogs, cancels. A save that fails or is cancelled also
        // stops the opening.
        const int answer = dialogs().alert({Alert::Style::Warning,
                                            L(K::openUnsavedTitle, lang),
                                            fillPrintf(L(K::openUnsavedBody, lang), {fileName(*path)}),
                                            {L(K::saveProject, lang), L(K::openReplace, lang), L(K::cancel, lang)}});
        if (answer == 0 && !saveProject()) {
            Log::write("project", "deschidere anulată: proiectul din fereastră nu a fost salvat");
            return;
        }
        if (answer == 1) Log::write("project", "proiectul din fereastră înlocuit fără salvare");
        if (answer != 0 && answer != 1) {
            Log::write("project", "deschidere anulată de utilizator");
            return;
        }
    }
    apply(*bytes, *path);
}

// Checks whether the shown notice still holds and withdraws or updates it. Notices with other keys
// than those below are left alone.
void ProjectModel::reviewNotice() {
    const std::optional<Notice>& notice = parts_->notice;
    if (!notice) return;
    if (notice->key == K::filesMissing) {
        std::vector<Track> missing;
        for (const Track& t : tracks_)
            if (!QFileInfo::exists(localPath(t.url))) missing.push_back(t);
        // If "a.wav, b.wav" were missing and a.wav is back, the notice is set anew with "b.wav".
        // With the same names it is not set again, so no needless change is reported.
        if (missing.empty()) setNotice(std::nullopt);
        else if (const QString names = joinNames(missing, workingName); names != notice->extra)
            setNotice(Notice{K::filesMissing, names});
    } else if (notice->key == K::videoMissingNotice) {
        const auto& video = parts_->video.monitor().ref();
        if (!video || QFileInfo::exists(video->path)) setNotice(std::nullopt);
    } else if ((notice->key == K::playNoTracks && !tracks_.empty()) ||
               (notice->key == K::playCancelled && parts_->renderer.underWay())) {
        setNotice(std::nullopt); // why nothing played is no longer so
    }
}

void ProjectModel::apply(const QByteArray& document, const QString& label) {
    // A document that does not decode leaves the project untouched: everything below runs only
    // after this check.
    Decoded<ProjectFile> decoded = ProjectFile::decode(document);
    if (!decoded) {
        Log::write("project", "format necunoscut în " + Log::shortName(label) + " (" +
                                  Log::shortName(QString::fromStdString(decoded.error().message)) + ")");
        return;
    }
    const ProjectFile doc = std::move(decoded).value();
    RoleLibrary::merge(doc.roleMaps.value_or(std::vector<RoleMap>{}));
    OpenedTracks opened = checkOpenedTracks(doc.tracks);
    // A copy, since the check may change the reference and doc is const.
    std::optional<ResolveRef> resolve = doc.resolve;
    checkOpenedResolveRef(resolve, opened.refused);
    setResolveRef(resolve);

    for (const QString& renamed : opened.renamed) Log::write("project", "id de pistă prea lung, înlocuit: " + renamed);
    std::vector<Track> broken;
    for (const Track& t : opened.tracks)
        if (!QFileInfo::exists(localPath(t.url))) broken.push_back(t);
    // Divides the tracks without a file into those to rebuild from their source and those that are
    // just missing. Only the first leave the track list.
    const RegenSplit split = splitRegenerable(broken);
    // A track whose file can be neither found nor rebuilt (a disk not
    // mounted) stays with its settings: renders name its file until it is
    // back.
    QSet<QString> rebuilt;
    for (const Track& t : split.regen) rebuilt.insert(t.id);
    std::vector<Track> kept;
    for (const Track& t : opened.tracks)
        if (!rebuilt.contains(t.id)) kept.push_back(t);
    // The order covers all opened tracks, also those to rebuild, so that snapshot() can put each
    // back in its place. The queue gets them before the commit below, as a session written there
    // reads the queue too.
    QStringList order;
    for (const Track& t : opened.tracks) order << t.id;
    parts_->imports->projectReplaced(split.regen, order);

    preview_ = doc.preview;
    notify(Field::Preview);
    previewStart_ = doc.previewStart;
    notify(Field::PreviewStart);
    // The mix of the project that was here goes with it, as Clear's does:
    // until the opened project's own mix is ready, play waits for it.
    if (parts_->transport.playing()) parts_->transport.stop();
    // These results belong to the replaced project; playback is stopped first.
    parts_->renderer.clearResults();
    parts_->transport.rewind();
    parts_->video.monitor().restore(doc.video);

    const auto preset = MixPreset::current(doc.master);
    Log::write("project", QString("încărcat din %1: %2 piste, %3 lipsă; stil=%4")
                              .arg(Log::shortName(label))
                              .arg(kept.size())
                              .arg(split.missing.size())
                              .arg(preset ? preset->id : QStringLiteral("personalizat")));
    // A later notice replaces an earlier one: a missing video is shown rather than missing tracks,
    // and either rather than the opened project. A session restored with all its files gives no
    // notice here.
    if (!split.missing.empty()) setNotice(Notice{K::filesMissing, joinNames(split.missing, workingName)});
    else if (label != SessionFile::label()) setNotice(Notice{K::projectOpened, label});
    if (doc.video && !QFileInfo::exists(doc.video->path))
        setNotice(Notice{K::videoMissingNotice, fileName(doc.video->path)});
    if (!opened.refused.empty()) {
        Log::write("project", "valori refuzate în " + Log::shortName(label) + ": " +
                                  Log::named(refusedParts(opened.refused, opened.tracks, Lang::ro)));
        setIssue(Notice{K::valuesRefused, refusedText(opened.refused, opened.tracks, currentLang(settings_))});
    }

    // The project file the document comes from, before the session is
    // written: a session names the file it was last saved to or opened from.
    const bool session = label == SessionFile::label();
    // Reset first, so that a session without a project file does not keep the name of the project
    // shown before.
    parts_->saved.reset();
    if (!session) parts_->saved = Parts::Saved{label};
    else if (doc.projectFile) parts_->saved = Parts::Saved{*doc.projectFile};

    // Saved last, so that a failed write's notice is the one shown.
    Change change = Change::replace(std::move(kept));
    // Preview, video, reference and queue are already in place, so a session written by the commit
    // describes the whole new project.
    change.master = doc.master;
    // The old steps hold tracks of the replaced project, so they must not be applied to this one.
    change.undo = Change::Undo::Clear;
    commit(std::move(change));
    if (const auto& saved = parts_->saved; session && saved) {
        // Compared after the commit, since snapshot() reads the model. The result only goes to the
        // log.
        const std::optional<ProjectFile> file = openedWork(saved->path);
        Log::write("project", "sesiunea vine din " + Log::shortName(saved->path) +
                                  (file && sameWork(*file, snapshot())
                                       ? QStringLiteral("; neschimbată")
                                       : QStringLiteral("; schimbată de atunci sau fișierul nu se mai citește")));
    }
    // Started only after the commit, when the kept tracks are in the model. The names come from
    // each track's source, which every track in split.regen must therefore have.
    if (!split.regen.empty()) {
        QStringList names;
        for (const Track& t : split.regen) names << QFileInfo(localPath(*t.source)).completeBaseName();
        Log::write("project", QString::number(split.regen.size()) +
                                  " copii convertite lipsesc; se regenerează din originale: " + Log::named(names));
        parts_->imports->startAiffQueue();
    }
}

} // namespace zuvo::app
