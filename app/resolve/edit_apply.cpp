/*
 * Takes the tracks built from a Resolve inventory into the project model. The import decodes the
 * bytes, builds the edit and stops with a key for the user if either step yields nothing;
 * otherwise it hands the edit to the applying step. That step fills in remembered roles on a copy
 * of the tracks, saves the reference, logs, and commits all tracks as one change.
 */
#include "resolve/edit_apply.h"

#include "model/files/role_library.h"
#include "model/project_model.h"
#include "resolve/ref_making.h"
#include "shell/core/log.h"

namespace zuvo::app {

namespace {

const QString kResolve = QStringLiteral("resolve");

QString n(int value) { return QString::number(value); }

void logOutcome(const BuiltEdit& edit) {
    const ResolveEditReport& r = edit.report;
    Log::write(kResolve, "montaj preluat: " + Log::shortName(edit.inv.project) + " / " +
                             Log::shortName(edit.inv.timeline.name) + ": " + n(r.clips) + " clipuri pe " + n(r.tracks) +
                             " piste; surse decodate " + n(r.decodedSources) + "; în afara intervalului " +
                             n(r.outOfRange) + ", fără sursă " + n(r.skippedNoSource) + " (tranziții " +
                             n(r.transitions) + "), lipsă " + n(r.skippedMissing) + ", format " + n(r.skippedFormat) +
                             "; scurtate " + n(r.shortened));
    // The list also holds clips that were imported but shortened; the flag picks the wording.
    for (const SkippedClip& s : r.skipped)
        Log::write(kResolve, (s.shortened ? "scurtat: pista «" : "neimportat: pista «") + Log::shortName(s.track) +
                                 "» clip «" + Log::shortName(s.clip) + "» sursa " + Log::shortName(s.source) + ": " +
                                 s.cause);
    for (const QString& note : r.notes) Log::write(kResolve, "notă import: " + Log::shortName(note));
}

} // namespace

void applyResolveEdit(ProjectModel& model, const BuiltEdit& edit) {
    // Copied because the edit is const and still needed below for the reference and the log.
    std::vector<Track> built = edit.tracks;
    int mapped = 0;
    for (Track& t : built) {
        // Only a track with a name and no role yet is looked up, so a role already set is kept.
        if (!t.label || t.role != Role::Unassigned) continue;
        if (const auto role = RoleLibrary::resolveRole(*t.label)) {
            t.role = *role;
            t.roleSource = RoleSource::Map;
            ++mapped;
        }
    }
    if (mapped > 0)
        Log::write(QStringLiteral("roles"),
                   "roluri din maparea reținută pe numele pistelor Resolve: " + QString::number(mapped));

    model.setResolveRef(refFromEdit(edit));
    logOutcome(edit);
    Change change = Change::append(std::move(built));
    change.undo = Change::Undo::Clear;
    const QStringList ids = model.commit(std::move(change));
    // The first id returned by the commit is selected; with none, the selection is cleared.
    model.setSelectedID(ids.isEmpty() ? std::nullopt : std::optional<QString>(ids.front()));
}

ResolveEditImport importResolveEdit(ProjectModel& model, const QByteArray& bytes, const SourceFacts& facts) {
    const auto inv = ResolveInventory::decode(bytes);
    if (!inv) return {K::resolveBad, {}};
    // With no decoded and no failed sources given, every clip whose source is not a WAV is listed
    // as not decoded.
    const BuiltEdit edit = buildResolveEdit(*inv, {}, {}, model.takenTrackIds(), facts);
    if (edit.tracks.empty()) return {K::resolveEditEmpty, edit.report};
    applyResolveEdit(model, edit);
    return {edit.report.partial() ? K::resolveEditPartial : K::resolveEditDone, edit.report};
}

} // namespace zuvo::app
