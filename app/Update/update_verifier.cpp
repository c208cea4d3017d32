#include "Update/update_verifier.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include "Update/info_plist.h"
#include "Update/macho_arch.h"
#include "Update/maint_lang.h"
#include "Update/sha256_file.h"
#include "Update/system_tools.h"
#include "Update/update_constants.h"
#include "Update/version_compare.h"
#include "shell/base/log.h"

namespace zuvo::app {

namespace {

using Kind = UpdateVerifier::Kind;

void log(const QString& message) { Log::write(QStringLiteral("updater"), message); }

Text3 textOf(Kind kind) {
    switch (kind) {
    case Kind::manifestNotNewer:
        return {"Pachetul (%1) nu e mai nou decât versiunea instalată (%2).",
                "The package (%1) is not newer than the installed version (%2).",
                "El paquete (%1) no es más reciente que la versión instalada (%2)."};
    case Kind::wrongSigner:
        return {"Pachetul nu e semnat de QRV.", "The package is not signed by QRV.",
                "El paquete no está firmado por QRV."};
    case Kind::wrongBundleID:
    case Kind::versionMismatch:
    case Kind::wrongArchitecture:
    case Kind::payloadMissing:
        return {"Conținutul pachetului nu este ZUVO în versiunea anunțată.",
                "The package content is not ZUVO at the announced version.",
                "El contenido del paquete no es ZUVO en la versión anunciada."};
    case Kind::toolFailed:
        return {"Instrument de sistem indisponibil", "System tool unavailable",
                "Herramienta del sistema no disponible"};
    case Kind::manifestMissingChecksum:
        return {"Lipsește suma de control a pachetului; actualizarea a fost refuzată.",
                "The package checksum is missing; the update was refused.",
                "Falta la suma de control del paquete; se rechazó la actualización."};
    case Kind::manifestBadURL:
        return {"Adresa de descărcare nu e o sursă QRV acceptată.",
                "The download address is not an accepted QRV source.",
                "La dirección de descarga no es una fuente QRV aceptada."};
    case Kind::checksumMismatch:
        return {"Pachetul descărcat nu corespunde sumei de control.",
                "The downloaded package does not match its checksum.",
                "El paquete descargado no coincide con su suma de control."};
    case Kind::unsignedPackage:
        return {"Pachetul nu e semnat.", "The package is not signed.", "El paquete no está firmado."};
    case Kind::appSignatureInvalid:
        break;
    }
    return {"Semnătura aplicației din pachet nu e validă.", "The app signature inside the package is not valid.",
            "La firma de la aplicación del paquete no es válida."};
}

const char* caseName(Kind kind) {
    switch (kind) {
    case Kind::manifestNotNewer:
        return "manifestNotNewer";
    case Kind::wrongSigner:
        return "wrongSigner";
    case Kind::wrongBundleID:
        return "wrongBundleID";
    case Kind::versionMismatch:
        return "versionMismatch";
    case Kind::wrongArchitecture:
        return "wrongArchitecture";
    case Kind::toolFailed:
        return "toolFailed";
    case Kind::manifestMissingChecksum:
        return "manifestMissingChecksum";
    case Kind::manifestBadURL:
        return "manifestBadURL";
    case Kind::checksumMismatch:
        return "checksumMismatch";
    case Kind::unsignedPackage:
        return "unsignedPackage";
    case Kind::payloadMissing:
        return "payloadMissing";
    case Kind::appSignatureInvalid:
        break;
    }
    return "appSignatureInvalid";
}

[[noreturn]] void refuse(UpdateVerifier::Failure failure) { throw UpdateVerifier::Refused(std::move(failure)); }

QString optionalText(const std::optional<QString>& value) { return value ? *value : QStringLiteral("nimic"); }

// The tool's run; a tool that cannot be started is a refusal.
template <typename Run>
ToolRun runOrRefuse(Run run) {
    try {
        return run();
    } catch (const ToolStartError& e) {
        refuse({.kind = Kind::toolFailed, .text = e.text()});
    }
}

// Removes the folder on every way out of the scope.
struct RemoveOnExit {
    QString path;
    ~RemoveOnExit() { QDir(path).removeRecursively(); }
};

} // namespace

QString UpdateVerifier::Failure::describe(Lang lang) const {
    const QString base = textOf(kind).in(lang);
    if (kind == Kind::manifestNotNewer) return base.arg(manifest, installed);
    if (kind == Kind::toolFailed) return base + QStringLiteral(": ") + text;
    return base;
}

QString UpdateVerifier::Failure::logForm() const {
    QStringList payload;
    switch (kind) {
    case Kind::manifestNotNewer:
        payload = {manifest, installed};
        break;
    case Kind::wrongSigner:
    case Kind::wrongBundleID:
        payload = {optionalText(found)};
        break;
    case Kind::versionMismatch:
        payload = {optionalText(found), manifest};
        break;
    case Kind::wrongArchitecture:
    case Kind::toolFailed:
        payload = {text};
        break;
    default:
        break;
    }
    const QString name = QString::fromLatin1(caseName(kind));
    return payload.isEmpty() ? name : name + QLatin1Char('(') + payload.join(QStringLiteral(", ")) + QLatin1Char(')');
}

UpdateVerifier::UpdateVerifier(Pkgutil& pkgutil, Codesign& codesign) : pkgutil_(pkgutil), codesign_(codesign) {}

bool UpdateVerifier::acceptsDownloadURL(const QUrl& url) {
    if (!url.isValid()) return false;
    const QString host = url.host().toLower();
    if (host.isEmpty()) return false;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("http"))
        return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1");
    if (scheme != QLatin1String("https")) return false;
    const QString domain = QString::fromLatin1(update::kUpdateDomain);
    const QString raw = QString::fromLatin1(update::kRawContentDomain);
    return host == domain || host.endsWith(QLatin1Char('.') + domain) || host == QLatin1String(update::kCodeHost) ||
           host.endsWith(QLatin1Char('.') + raw);
}

int UpdateVerifier::compare(const QString& a, const QString& b) { return compareVersions(a, b); }

UpdateVerifier::PkgSignature UpdateVerifier::parsePkgSignature(const QString& output) {
    PkgSignature signature;
    signature.signedOk = output.contains(QLatin1String("Status: signed by a developer certificate issued by Apple")) ||
                         output.contains(QLatin1String("Status: signed by a certificate trusted"));
    static const QRegularExpression team(QStringLiteral("Developer ID Installer: .*\\(([A-Z0-9]{10})\\)"));
    const QRegularExpressionMatch match = team.match(output);
    if (match.hasMatch()) signature.team = match.captured(1);
    return signature;
}

std::optional<QString> UpdateVerifier::findApp(const QString& dir) {
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName() == QLatin1String(update::kAppName)) return entry.filePath();
        if (entry.isDir()) {
            if (auto found = findApp(entry.filePath())) return found;
        }
    }
    return std::nullopt;
}

QString UpdateVerifier::codeRequirement(const QString& teamId) {
    return QStringLiteral("anchor apple generic and certificate leaf[subject.OU] = \"") + teamId + QLatin1Char('"');
}

UpdateVerifier::Verified UpdateVerifier::verify(const Request& r) const {
    if (compare(r.manifestVersion, r.installedVersion) < 1)
        refuse({.kind = Kind::manifestNotNewer, .manifest = r.manifestVersion, .installed = r.installedVersion});

    const QString expected = r.expectedSha256.value_or(QString()).toLower();
    if (!r.expectedSha256 || expected.size() != 64) refuse({.kind = Kind::manifestMissingChecksum});

    const QString sha = sha256Of(r.package);
    if (sha != expected) {
        log(QStringLiteral("EROARE: SHA-256 diferit: manifest ") + expected.left(12) + QStringLiteral("… față de ") +
            sha.left(12) + QStringLiteral("…"));
        refuse({.kind = Kind::checksumMismatch});
    }

    const ToolRun check = runOrRefuse([&] { return pkgutil_.checkSignature(r.package); });
    const PkgSignature signature = parsePkgSignature(check.output);
    if (!signature.signedOk) refuse({.kind = Kind::unsignedPackage});
    if (signature.team != r.teamId) refuse({.kind = Kind::wrongSigner, .found = signature.team});

    const QString expandDir = QDir(r.workDir).filePath(
        QStringLiteral("expanded-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8));
    const RemoveOnExit cleanup{expandDir};
    return verifyExpanded(r, sha, expandDir);
}

UpdateVerifier::Verified UpdateVerifier::verifyExpanded(const Request& r, const QString& sha,
                                                        const QString& expandDir) const {
    const ToolRun expand = runOrRefuse([&] { return pkgutil_.expandFull(r.package, expandDir); });
    if (expand.status != 0)
        refuse({.kind = Kind::toolFailed,
                .text = QStringLiteral("pkgutil --expand-full: ") + QString::number(expand.status)});

    const std::optional<QString> app = findApp(expandDir);
    if (!app) refuse({.kind = Kind::payloadMissing});

    const QDir appDir(*app);
    const auto info = readPlistStrings(appDir.filePath(QLatin1String(update::kInfoPlist)));
    std::optional<QString> bundleId;
    if (info) {
        if (const auto it = info->find(QStringLiteral("CFBundleIdentifier")); it != info->end()) bundleId = it->second;
    }
    if (bundleId != QLatin1String(update::kBundleId)) refuse({.kind = Kind::wrongBundleID, .found = bundleId});

    std::optional<QString> version;
    if (const auto it = info->find(QStringLiteral("CFBundleShortVersionString")); it != info->end())
        version = it->second;
    if (version != r.manifestVersion)
        refuse({.kind = Kind::versionMismatch, .found = version, .manifest = r.manifestVersion});

    QStringList archs;
    try {
        archs = MachOArch::architecturesOf(appDir.filePath(QLatin1String(update::kExecutable)));
    } catch (const MachOArch::Error& e) {
        refuse({.kind = Kind::wrongArchitecture, .text = MachOArch::name(e.failure)});
    }
    if (!archs.contains(QLatin1String("arm64")))
        refuse({.kind = Kind::wrongArchitecture, .text = archs.join(QLatin1Char(' '))});

    const ToolRun sign = runOrRefuse([&] { return codesign_.verify(codeRequirement(r.teamId), *app); });
    if (sign.status != 0) {
        log(QStringLiteral("EROARE: Semnătura aplicației din pachet respinsă: ") + sign.output.left(200));
        refuse({.kind = Kind::appSignatureInvalid});
    }

    log(QStringLiteral("Pachet verificat: versiunea ") + r.manifestVersion + QStringLiteral(", sha256 ") +
        sha.left(12) + QStringLiteral("…"));
    return Verified(r.package, r.manifestVersion, sha);
}

} // namespace zuvo::app
