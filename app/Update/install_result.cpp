/*
 * Turns the key=value lines left by the install script into an InstallResult and words it for the
 * user in one of three languages. Reading gives nothing unless the reason is known; a missing
 * version or number is let through as empty or 0. describe() then picks one sentence by the
 * reason.
 */
#include "Update/install_result.h"

#include <QFile>

#include <map>

#include "Update/maint_lang.h"

namespace zuvo::app {

namespace {

// Far above what the script writes; anything larger is not its result.
constexpr qint64 kMaxResultBytes = 4096;

// These codes are the words the install script assigns to its reason variable, so both sides must
// change together; an unknown or empty code yields nothing.
std::optional<InstallResult::Reason> reasonFromCode(const QString& code) {
    using Reason = InstallResult::Reason;
    if (code == QLatin1String("ended")) return Reason::ended;
    if (code == QLatin1String("silent")) return Reason::silent;
    if (code == QLatin1String("other-version")) return Reason::otherVersion;
    return std::nullopt;
}

} // namespace

std::optional<InstallResult> InstallResult::read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxResultBytes) return std::nullopt;
    // The first value of each key counts.
    std::map<QString, QString> values;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        // The split is at the first "=", so "version=1=b" gives "1=b"; a line with no "=" or
        // nothing before it is skipped, and emplace keeps an earlier value.
        if (equals > 0) values.emplace(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    // A missing key is added here with an empty value, which reasonFromCode() does not know.
    const std::optional<Reason> reason = reasonFromCode(values[QStringLiteral("reason")]);
    if (!reason) return std::nullopt;
    return InstallResult{
        .reason = *reason,
        .version = values[QStringLiteral("version")],
        .previous = values[QStringLiteral("previous")],
        .answered = values[QStringLiteral("answered")],
        .seconds = values[QStringLiteral("seconds")].toInt(),
    };
}

QString InstallResult::describe(Lang lang) const {
    // In each text the one arg() call fills all places in a single pass, so a "%1" inside a
    // version text is not replaced in turn.
    switch (reason) {
    case Reason::ended:
        return Text3{"Versiunea %1 s-a oprit imediat după pornire; versiunea %2 a fost pusă înapoi.",
                     "Version %1 ended as soon as it started; version %2 was put back.",
                     "La versión %1 terminó nada más iniciarse; se restauró la versión %2."}
            .in(lang)
            .arg(version, previous);
    case Reason::silent:
        return Text3{"Versiunea %1 nu a confirmat pornirea în %3 s; versiunea %2 a fost pusă înapoi.",
                     "Version %1 did not confirm its start within %3 s; version %2 was put back.",
                     "La versión %1 no confirmó su inicio en %3 s; se restauró la versión %2."}
            .in(lang)
            .arg(version, previous, QString::number(seconds));
    case Reason::otherVersion:
        break;
    }
    return Text3{"Programul nou a raportat versiunea %3 în loc de %1; versiunea %2 a fost pusă înapoi.",
                 "The new program reported version %3 instead of %1; version %2 was put back.",
                 "El programa nuevo indicó la versión %3 en lugar de la %1; se restauró la versión %2."}
        .in(lang)
        .arg(version, previous, answered);
}

QString InstallResult::unfinished(Lang lang) {
    return Text3{"Scriptul de instalare nu s-a încheiat.", "The install script did not finish.",
                 "El script de instalación no terminó."}
        .in(lang);
}

} // namespace zuvo::app
