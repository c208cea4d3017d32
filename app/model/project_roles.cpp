/*
 * Gives tracks their roles and splits or rejoins stereo pairs. The edits are made on copies of the
 * tracks and reach the model through commit(), so the list that tracks() returns is only read
 * here. A role may also be stored in RoleLibrary, under the file's structure and map key or under
 * the track's label. splitPair() marks its halves with a side and the partner's channel, and
 * canRelink() and relinkPair() depend on those marks to find them again.
 */
#include "model/project_roles.h"

#include <algorithm>

#include "media/import/audio_kind.h"
#include "media/roles/name_convention.h"
#include "model/files/role_library.h"
#include "model/project_model.h"
#include "shell/core/log.h"

namespace zuvo::app {

namespace {

const QString kRoles = QStringLiteral("roles");
const QString kPairs = QStringLiteral("pairs");

// The file name without extension of the track's source, else of its copy.
QString stemOf(const Track& t) { return fileBase((t.source ? *t.source : t.url).toLocalFile()); }

// An empty label counts as none, so callers need to test only one case.
std::optional<QString> labelOf(const Track& t) {
    if (!t.label || t.label->isEmpty()) return std::nullopt;
    return t.label;
}

// The label is trimmed and lowercased to form the key, so " Dialog " and "dialog" share one entry.
void rememberResolveName(const QString& label, Role role) {
    RoleLibrary::remember(RoleLibrary::kResolveSignature, "Resolve", 0, label.trimmed().toLower(), role);
}

// Channels are stored from zero and shown from one: 0 and 1 become "1+2".
QString channels(const Track& t) {
    return QString::number(t.channel.value_or(0) + 1) + "+" + QString::number(t.channelR.value_or(0) + 1);
}

} // namespace

void setRole(ProjectModel& model, const QString& id, Role role) {
    const std::vector<Track>& tracks = model.tracks();
    auto it = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == id; });
    if (it == tracks.end()) return;
    // Only a role already set by hand is skipped. Choosing the role that was proposed from the
    // name still goes through, as it turns the source into Manual.
    if (it->role == role && it->roleSource == RoleSource::Manual) return;
    Track t = *it;
    t.role = role;
    t.roleSource = RoleSource::Manual;
    // The file's structure is preferred as the key; the label is used only when structure or map
    // key is lacking and the track has a Resolve index.
    if (t.structSig && t.mapKey) {
        const QString stem = stemOf(t);
        RoleLibrary::remember(*t.structSig, stem, t.channelCount.value_or(0), *t.mapKey, role);
        Log::write(kRoles, "mapare reținută: " + stem + " [" + Log::shortName(*t.structSig) + "] " +
                               Log::shortName(*t.mapKey) + " → " + text(role));
    } else if (const auto label = labelOf(t); label && t.resolveIndex) {
        rememberResolveName(*label, role);
        Log::write(kRoles, "mapare reținută pe numele pistei Resolve: " + Log::shortName(*label) + " → " + text(role));
    }
    model.commit(Change::edit(std::move(t)));
}

// Ids that match no track are passed over, and tracks that already have this role by hand stay out
// of the edit. The others go into a single Change.
void setRole(ProjectModel& model, const QStringList& ids, Role role) {
    std::vector<Track> edits;
    for (Track t : model.tracks()) {
        if (!ids.contains(t.id)) continue;
        if (t.role == role && t.roleSource == RoleSource::Manual) continue;
        t.role = role;
        t.roleSource = RoleSource::Manual;
        if (const auto label = labelOf(t)) rememberResolveName(*label, role);
        edits.push_back(std::move(t));
    }
    Log::write(kRoles, QString("atribuire pe grup: %1 piste → %2; reținut pe numele pistei Resolve")
                           .arg(edits.size())
                           .arg(text(role)));
    model.commit(Change::edit(std::move(edits), QStringLiteral("roluri pe grup")));
}

int proposeRolesFromNames(ProjectModel& model) {
    const std::vector<Track>& tracks = model.tracks();
    std::vector<Track> edits;
    for (Track t : tracks) {
        const auto label = labelOf(t);
        // Only unassigned tracks are considered, so a proposal never replaces a role that is
        // already there.
        if (!label || t.role != Role::Unassigned || !t.channel) continue;
        const auto role = NameConvention::role(*label);
        if (!role) continue;
        t.role = *role;
        t.roleSource = RoleSource::Name;
        if (t.structSig && t.mapKey)
            RoleLibrary::remember(*t.structSig, stemOf(t), t.channelCount.value_or(0), *t.mapKey, *role);
        edits.push_back(std::move(t));
    }
    const int count = int(edits.size());
    // The model's list is not yet changed at this point and still counts the proposed tracks as
    // unassigned, so they are subtracted: 10 unassigned with 4 proposals leaves 6.
    const auto left =
        std::count_if(tracks.begin(), tracks.end(), [](const Track& t) { return t.role == Role::Unassigned; }) - count;
    Log::write(kRoles,
               QString("propunere din convenția de nume: %1 roluri (nealocate rămase: %2)").arg(count).arg(left));
    // Without a proposal there is neither a notice nor a commit.
    if (count == 0) return 0;
    model.setNotice(Notice{K::rolesProposed, QString::number(count)});
    Change change = Change::edit(std::move(edits), QString());
    // The proposal asks for no undo step, unlike roles set by the editor.
    change.undo = Change::Undo::Skip;
    model.commit(std::move(change));
    return count;
}

void splitPair(ProjectModel& model, const QString& id) {
    const std::vector<Track>& tracks = model.tracks();
    auto it = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == id; });
    if (it == tracks.end() || !it->channel || !it->channelR) return;
    const Track pair = *it;
    // An earlier channel suffix is cut off so that suffixes do not pile up: the pair "a_c3" with
    // channels 2 and 3 has the base "a" and, if those ids are free, becomes "a_c3" and "a_c4".
    const qsizetype cut = pair.id.indexOf(QStringLiteral("_c"));
    const QString base = cut < 0 ? pair.id : pair.id.left(cut);
    // The pair's own id is free: its halves replace it.
    QSet<QString> taken = model.takenTrackIds();
    taken.remove(pair.id);
    const auto isTaken = [&taken](const QString& id) { return taken.contains(id); };
    const QString leftId = freeTrackId(boundedTrackId(base, "_c" + QString::number(*pair.channel + 1)), isTaken);
    // The left id is marked as taken before the right one is chosen, so the halves cannot end up
    // with the same id.
    taken.insert(leftId);
    const QString rightId = freeTrackId(boundedTrackId(base, "_c" + QString::number(*pair.channelR + 1)), isTaken);

    Track left = pair;
    left.id = leftId;
    left.channelR.reset();
    left.channelNameR.reset();
    left.silentR.reset();
    // The partner is the other half's channel number, not its id; canRelink() compares it with a
    // track's channel.
    left.partner = *pair.channelR;
    left.side = PairSide::Left;
    // Each half needs a map key of its own. Without a channel name it is the number counted from
    // one, so channel 4 gives "#5".
    left.mapKey = pair.channelName ? *pair.channelName : "#" + QString::number(*pair.channel + 1);

    Track right = pair;
    right.id = rightId;
    // The right half moves the pair's second channel, with its name and silence flag, into the
    // first place, so from here on it is an ordinary track of one channel.
    right.channel = pair.channelR;
    right.channelName = pair.channelNameR;
    right.silent = pair.silentR;
    right.channelR.reset();
    right.channelNameR.reset();
    right.silentR.reset();
    right.partner = *pair.channel;
    right.side = PairSide::Right;
    right.mapKey = pair.channelNameR ? *pair.channelNameR : "#" + QString::number(*pair.channelR + 1);

    const bool wasSelected = model.selectedID() == pair.id;
    std::vector<Track> list = tracks;
    // The iterator belongs to the model's list, so its distance from the start is carried over to
    // find the same place in the copy.
    const auto at = list.begin() + (it - tracks.begin());
    *at = left;
    list.insert(at + 1, right);
    Log::write(kPairs, "pereche separată: " + stemOf(pair) + " canale " + channels(pair));
    model.commit(Change::replace(std::move(list)));
    // The selection moves only after the commit, when the new id exists in the model.
    if (wasSelected) model.setSelectedID(leftId);
}

std::optional<QString> canRelink(const std::vector<Track>& tracks, const QString& id) {
    const auto it = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == id; });
    // Only the left half can start a join; the id of a right half gives nothing.
    if (it == tracks.end() || it->side != PairSide::Left || !it->partner) return std::nullopt;
    // The file, the channel and the side must all match, so a track of the same channel that was
    // never split off as a right half is not taken.
    for (const Track& t : tracks)
        if (t.url == it->url && t.channel == it->partner && t.side == PairSide::Right) return t.id;
    return std::nullopt;
}

void relinkPair(ProjectModel& model, const QString& id) {
    const std::vector<Track>& tracks = model.tracks();
    const std::optional<QString> rightId = canRelink(tracks, id);
    if (!rightId) return;
    const auto find = [&tracks](const QString& key) {
        return std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == key; });
    };
    auto l = find(id), r = find(*rightId);
    if (l == tracks.end() || r == tracks.end()) return;
    const Track left = *l, right = *r;
    // The joined track starts as the left half, so the left's settings win; the right gives only
    // its channel, channel name and silence flag.
    Track joined = left;
    joined.channelR = right.channel;
    joined.channelNameR = right.channelName;
    joined.silentR = right.silent;
    joined.partner.reset();
    joined.side.reset();
    // When the two channel names have no common base, the left half's map key stays.
    if (const auto base =
            Track::commonBase(left.channelName.value_or(QString()), right.channelName.value_or(QString())))
        joined.mapKey = *base;

    // What the right half alone had changed is lost; the log and a notice
    // say what.
    const Lang lang = model.lang();
    QStringList dropped;
    QStringList droppedWords;
    // Each difference is noted twice, as a field name for the log and as a word in the editor's
    // language for the notice.
    const auto differs = [&](const char* field, bool d, const char* ro, const char* en, const char* es) {
        if (!d) return;
        dropped << QString::fromLatin1(field);
        droppedWords << tr3(lang, QString::fromUtf8(ro), QString::fromUtf8(en), QString::fromUtf8(es));
    };
    differs("role", left.role != right.role || left.roleSource != right.roleSource, "rol", "role", "rol");
    differs("gainDb", left.gainDb != right.gainDb, "nivel", "level", "nivel");
    differs("mute", left.mute != right.mute, "mut", "mute", "silencio");
    differs("solo", left.solo != right.solo, "solo", "solo", "solo");
    differs("startSample", left.startSample != right.startSample, "poziție", "position", "posición");
    differs("trim", left.trimStart != right.trimStart || left.trimLen != right.trimLen, "tăiere", "trim", "recorte");
    differs("fade", left.fadeIn != right.fadeIn || left.fadeOut != right.fadeOut, "fade-uri", "fades", "fundidos");
    differs("proc",
            left.proc != right.proc || left.chain != right.chain || left.clean != right.clean ||
                left.cleanDb != right.cleanDb,
            "procesare", "processing", "procesamiento");
    differs("variants", left.variants != right.variants, "variante", "variants", "variantes");
    differs("label", left.label != right.label, "nume", "name", "nombre");

    std::vector<Track> list;
    for (const Track& t : tracks) {
        if (t.id == right.id) continue;
        // The joined track takes the left half's place and the right one is left out, so the other
        // tracks keep their order.
        list.push_back(t.id == left.id ? joined : t);
    }
    QString line = "pereche relegată: " + stemOf(joined) + " canale " + channels(joined);
    if (!dropped.isEmpty()) line += "; câmpuri diferite ale jumătății drepte, pierdute: " + dropped.join(", ");
    Log::write(kPairs, line);
    model.commit(Change::replace(std::move(list)));
    model.setSelectedID(joined.id);
    if (!droppedWords.isEmpty()) model.setNotice(Notice{K::relinkDropped, droppedWords.join(", ")});
}

} // namespace zuvo::app
