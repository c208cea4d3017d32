#pragma once
// The kinds a track's text fields take, with the JSON text of each written
// once. The records hold the kinds (as OrText, which also keeps a text that
// names none); the texts appear only where the records are written and read
// (their field lists) and in logs.

#include <optional>

#include <QString>

namespace zuvo::app {

// A track's role ("role").
enum class Role { Dialogue, Music, Sfx, Unassigned };
// The legacy and the per-track clean-up strength ("clean").
enum class CleanMode { Off, Gentle, Firm, Custom };
// The half of a split stereo pair ("side").
enum class PairSide { Left, Right };
// Where a track's role came from ("roleSource").
enum class RoleSource { Manual, Map, Name, ResolveTrackNames };

QString text(Role role);
QString text(CleanMode mode);
QString text(PairSide side);
QString text(RoleSource source);

// The kind of a text; none for a text that names none.
std::optional<Role> roleFromText(const QString& text);
std::optional<CleanMode> cleanModeFromText(const QString& text);
std::optional<PairSide> pairSideFromText(const QString& text);
std::optional<RoleSource> roleSourceFromText(const QString& text);

// The same by the kind's type, for the records' field readers.
template <typename E>
std::optional<E> kindFromText(const QString& text);
template <>
inline std::optional<Role> kindFromText<Role>(const QString& text) {
    return roleFromText(text);
}
template <>
inline std::optional<CleanMode> kindFromText<CleanMode>(const QString& text) {
    return cleanModeFromText(text);
}
template <>
inline std::optional<PairSide> kindFromText<PairSide>(const QString& text) {
    return pairSideFromText(text);
}
template <>
inline std::optional<RoleSource> kindFromText<RoleSource>(const QString& text) {
    return roleSourceFromText(text);
}

// A kind as a record holds it: one of the kind's values, or a text read from
// a file that names none. Such a text is kept as it was read, so that writing
// the record back loses nothing, and it equals no kind: a rule that asks "is
// it music?" answers no, one that asks "is it anything but dialogue?" yes.
template <typename E>
class OrText {
public:
    OrText(E kind) : kind_(kind) {}

    // The kind a text names, or the text itself.
    static OrText read(const QString& text) {
        OrText v;
        v.kind_ = kindFromText<E>(text);
        if (!v.kind_) v.other_ = text;
        return v;
    }

    // None for a text that names no kind.
    std::optional<E> kind() const { return kind_; }
    // The kind, or `fallback` for a text that names none.
    E kindOr(E fallback) const { return kind_.value_or(fallback); }
    QString text() const { return kind_ ? app::text(*kind_) : other_; }

    friend bool operator==(const OrText&, const OrText&) = default;
    friend bool operator==(const OrText& v, E kind) { return v.kind_ == kind; }

private:
    OrText() = default;

    std::optional<E> kind_;
    QString other_; // the text read, when it names no kind
};

template <typename E>
QString text(const OrText<E>& v) {
    return v.text();
}

} // namespace zuvo::app
