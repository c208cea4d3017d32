/*
 * Stores remembered roles as one JSON array and answers lookups from it. Nothing is cached: all()
 * decodes the file into a vector, merge(), remember() and forget() change that vector, and write()
 * puts the whole list back. A map is found by its signature, which signature() derives from a
 * file's channel layout, while resolveRole() uses one fixed signature for track names. The
 * "updated" text of a map decides which side wins in a merge, so now() and parseUpdated() must
 * agree on its form.
 */
#include "model/files/role_library.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "model/records/engine_answers.h"
#include "model/records/project_file.h"
#include "model/records/store.h"
#include "shell/core/atomic_file.h"
#include "shell/core/log.h"

namespace zuvo::app {

namespace {

const char* const kCategory = "roles";

// The file's JSON, or nothing when it is missing; `broken` when it exists
// but is not a JSON array.
std::optional<Json> readArray(bool& broken) {
    broken = false;
    if (!QFileInfo::exists(RoleLibrary::path())) return std::nullopt;
    const auto bytes = readRegularFile(RoleLibrary::path(), kMaxProjectBytes);
    if (!bytes) {
        Log::write(kCategory, "AVERTISMENT: rolemaps.json nu se poate citi: " + Log::shortName(bytes.error().message));
        return std::nullopt;
    }
    Decoded<Json> v = parseJson(*bytes);
    if (v && v->is_array()) return std::move(v).value();
    // Only content that was read but is no array counts as broken; a missing file is simply an
    // empty library.
    broken = true;
    return std::nullopt;
}

std::optional<QDateTime> parseUpdated(const QString& text) {
    // The pattern comes first because Qt::ISODate also accepts other forms, such as a date alone,
    // and merging relies on a single UTC form.
    static const QRegularExpression form("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$");
    if (!form.match(text).hasMatch()) return std::nullopt;
    QDateTime t = QDateTime::fromString(text, Qt::ISODate);
    // The pattern checks digits only: "2024-13-01T00:00:00Z" matches it, but month 13 gives an
    // invalid time.
    if (!t.isValid()) return std::nullopt;
    return t;
}

void write(const std::vector<RoleMap>& library) {
    bool broken = false;
    // Read again only for the flag, so that a broken file is moved aside before the new list takes
    // its name.
    readArray(broken);
    if (broken) {
        const QString bad = RoleLibrary::path() + ".bad";
        // QFile::rename() does not overwrite, so an earlier ".bad" has to go first; only the
        // latest one is kept.
        QFile::remove(bad);
        if (QFile::rename(RoleLibrary::path(), bad))
            Log::write(kCategory, "AVERTISMENT: rolemaps.json nu se putea citi; păstrat ca " + Log::shortName(bad));
        else Log::write(kCategory, "AVERTISMENT: rolemaps.json nu se putea citi și nu a putut fi mutat deoparte");
    }
    Json list = Json::array();
    for (const RoleMap& m : library) list.push_back(m.toJson());
    if (FileStatus written = writeFileAtomically(FileOps::system(), RoleLibrary::path(), sortedPrettyJson(list));
        !written.ok())
        Log::write(kCategory, "EROARE: rolemaps.json nu a putut fi scris: " + Log::shortName(written.error().message));
}

} // namespace

QString RoleLibrary::path() { return Store::supportDir() + "/rolemaps.json"; }

QString RoleLibrary::now() { return QDateTime::currentDateTimeUtc().toString("yyyy-MM-ddTHH:mm:ssZ"); }

std::vector<RoleMap> RoleLibrary::all() {
    bool broken = false;
    const std::optional<Json> list = readArray(broken);
    if (broken) Log::write(kCategory, "AVERTISMENT: rolemaps.json nu se poate citi; biblioteca de roluri e goală");
    std::vector<RoleMap> maps;
    if (!list) return maps;
    for (std::size_t i = 0; i < list->size(); ++i) {
        // Elements are decoded singly, so one bad map does not cost the others; the logged index
        // counts from 0.
        Decoded<RoleMap> map = RoleMap::fromJson((*list)[i]);
        if (map) maps.push_back(std::move(map).value());
        else
            Log::write(kCategory, QString("AVERTISMENT: maparea %1 din rolemaps.json ignorată (%2)")
                                      .arg(i)
                                      .arg(Log::shortName(QString::fromStdString(map.error().message))));
    }
    return maps;
}

// Works on the vector alone, without file access. Each map is taken by copy because its entries
// are filtered and it is then moved into the library. Of two given maps with the same signature,
// the second is compared with the first, already merged one.
bool RoleLibrary::mergeInto(std::vector<RoleMap>& library, const std::vector<RoleMap>& maps) {
    bool changed = false;
    for (RoleMap m : maps) {
        const auto given = parseUpdated(m.updated);
        if (!given) {
            Log::write(kCategory,
                       "AVERTISMENT: mapare ignorată la îmbinare (dată invalidă): " + Log::shortName(m.signature));
            continue;
        }
        // A map left without entries by this is still merged.
        std::erase_if(m.entries, [](const auto& e) { return !e.second.kind(); });
        auto it =
            std::find_if(library.begin(), library.end(), [&](const RoleMap& o) { return o.signature == m.signature; });
        if (it == library.end()) {
            library.push_back(std::move(m));
            changed = true;
            continue;
        }
        const auto stored = parseUpdated(it->updated);
        // The newer map replaces the stored one whole; entries are not combined. Stored 10:00:00Z
        // gives way to 10:00:01Z on the same day, but an equal time keeps the stored map and
        // reports no change. A stored time that does not parse loses to any valid one.
        if (!stored || *stored < *given) {
            *it = std::move(m);
            changed = true;
        }
    }
    return changed;
}

void RoleLibrary::merge(const std::vector<RoleMap>& maps) {
    if (maps.empty()) return;
    std::vector<RoleMap> library = all();
    if (!mergeInto(library, maps)) return;
    write(library);
}

void RoleLibrary::remember(const QString& sig, const QString& stem, int count, const QString& key, Role role) {
    std::vector<RoleMap> library = all();
    auto it = std::find_if(library.begin(), library.end(), [&](const RoleMap& m) { return m.signature == sig; });
    if (it == library.end()) {
        library.push_back(RoleMap{sig, stem, count, {{key, role}}, now()});
    } else {
        // A role already remembered for this key is overwritten; the other entries stay.
        it->entries.insert_or_assign(key, role);
        it->updated = now();
    }
    write(library);
}

void RoleLibrary::forget(const QString& sig) {
    std::vector<RoleMap> library = all();
    std::erase_if(library, [&](const RoleMap& m) { return m.signature == sig; });
    write(library);
}

std::optional<OrText<Role>> RoleLibrary::resolveRole(const QString& trackName) {
    for (const RoleMap& m : all()) {
        if (m.signature != kResolveSignature) continue;
        // Keys are matched in trimmed, lower-case form, so " Vocals " finds an entry stored as
        // "vocals". The first map with the signature decides, even when it lacks the name.
        const auto e = m.entries.find(trackName.trimmed().toLower());
        if (e == m.entries.end()) return std::nullopt;
        return e->second;
    }
    return std::nullopt;
}

// Two channels, the first named "L", no functions and the pair 0 to 1 give "n=2|L~-|-~-|p=0-1",
// which is then hashed. Changing this text in any way changes the signatures, and maps stored
// under the old ones are no longer found.
QString RoleLibrary::signature(const WavProbe& probe, const std::map<int, int>& pairs) {
    QString text = "n=" + QString::number(probe.channels);
    for (int i = 0; i < probe.channels; ++i) {
        const auto at = [i](const std::vector<std::optional<QString>>& list) {
            // A list shorter than the channel count reads as "-" for the rest, the same as an
            // absent name.
            return i < int(list.size()) && list[i] ? *list[i] : QString("-");
        };
        text += "|" + at(probe.names) + "~" + (probe.functions ? at(*probe.functions) : QString("-"));
    }
    QStringList p;
    // std::map iterates in key order, so equal pairs give equal text however they were inserted.
    for (const auto& [l, r] : pairs) p << QString::number(l) + "-" + QString::number(r);
    text += "|p=" + p.join(",");
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(10).toHex());
}

} // namespace zuvo::app
