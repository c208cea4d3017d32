/*
 * Proposes a role by cutting a name down to its upper-case leading letters and looking that run up
 * whole in a table built afresh for the lookup. The table starts from built-in entries, over which
 * the user's file is laid. Keys and prefixes are both upper-cased, which is what makes the lookup
 * ignore case.
 */
#include "media/roles/name_convention.h"

#include "model/records/json_fields.h"
#include "model/records/store.h"
#include "shell/core/regular_file.h"

namespace zuvo::app {

namespace {

// Far above any table an editor writes.
constexpr qint64 kMaxTableBytes = 1 << 20;

// The file's entries in file order; nothing unless it is a regular file
// holding an object of texts (a pipe put in its place is never waited on).
std::optional<std::vector<std::pair<QString, QString>>> readEntries(const QString& file) {
    const auto bytes = readRegularFile(file, kMaxTableBytes);
    if (!bytes) return std::nullopt;
    const Decoded<Json> v = parseJson(*bytes);
    if (!v || !v->is_object()) return std::nullopt;
    std::vector<std::pair<QString, QString>> out;
    for (const auto& [k, value] : v->items()) {
        // One value that is not text rejects the file, including the entries already collected.
        if (!value.is_string()) return std::nullopt;
        out.emplace_back(QString::fromStdString(k), QString::fromStdString(value.get<std::string>()));
    }
    return out;
}

} // namespace

QString NameConvention::path() { return Store::supportDir() + "/nameconventions.json"; }

std::map<QString, Role> NameConvention::table() { return table(path()); }

std::map<QString, Role> NameConvention::table(const QString& file) {
    std::map<QString, Role> t{
        {"DX", Role::Dialogue}, {"MX", Role::Music}, {"FX", Role::Sfx}, {"STFX", Role::Sfx}, {"SFX", Role::Sfx},
    };
    // A text that gives no role, or the unassigned one, leaves an existing built-in entry in
    // force.
    if (const auto entries = readEntries(file))
        for (const auto& [key, text] : *entries)
            if (const auto role = roleFromText(text); role && role != Role::Unassigned) t[key.toUpper()] = *role;
    return t;
}

QString NameConvention::prefix(const QString& name) {
    qsizetype from = 0, to = name.size();
    const auto blank = [](QChar c) { return c == ' ' || c == '\t'; };
    while (from < to && blank(name[from])) ++from;
    while (to > from && blank(name[to - 1])) --to;
    // Upper-casing comes before counting because it can change the length: "ß" becomes "SS".
    const QString upper = name.mid(from, to - from).toUpper();
    qsizetype n = 0;
    while (n < upper.size()) {
        // A letter beyond the 16-bit range takes two units, so both are joined for the test and
        // skipped together.
        const char32_t c = upper[n].isHighSurrogate() && n + 1 < upper.size()
                               ? QChar::surrogateToUcs4(upper[n], upper[n + 1])
                               : char32_t(upper[n].unicode());
        if (!QChar::isLetter(c)) break;
        n += c > 0xFFFF ? 2 : 1;
    }
    return upper.left(n);
}

std::optional<Role> NameConvention::role(const QString& name) {
    const QString p = prefix(name);
    // A name such as "1DX" stops here, before the table file is read.
    if (p.isEmpty()) return std::nullopt;
    const auto t = table();
    const auto it = t.find(p);
    if (it == t.end()) return std::nullopt;
    return it->second;
}

} // namespace zuvo::app
