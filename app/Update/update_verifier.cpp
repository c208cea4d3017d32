/*
 * Decides whether a package file may be installed and words the refusal when it may not. verify()
 * first judges the file as a whole, by version, hash and detached signature, and only then has it
 * unpacked into a new folder, where verifyExpanded() looks at the application and signedFiles() at
 * its signed file list. Each step returns at its first failure, and a Failure carries just the
 * values its kind needs, which describe() turns into a message for the user and logForm() into a
 * log entry. The unpacked folder outlives verify() only on success.
 */
#include "Update/update_verifier.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include "Update/elf_arch.h"
#include "Update/info_plist.h"
#include "Update/maint_lang.h"
#include "Update/sha256_file.h"
#include "Update/system_tools.h"
#include "Update/update_constants.h"
#include "Update/version_compare.h"
#include "shell/core/log.h"

namespace zuvo::app {

namespace {

using Kind = UpdateVerifier::Kind;

void verifierLog(const QString& message) { Log::write(QStringLiteral("updater"), message); }

// Gives the message template; describe() fills in %1 and %2. Four kinds about the content share
// one sentence, so only logForm() tells them apart. appSignatureInvalid leaves the switch for the
// final return, which gives the function a value on every path.
Text3 kindText(Kind kind) {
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
    case Kind::entryOutside:
        return {"Pachetul are o intrare în afara folderului său: %1", "The package has an entry outside its folder: %1",
                "El paquete tiene una entrada fuera de su carpeta: %1"};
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

// The names go to the log, so they are spelled as the enumerators and do not change with the
// language.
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
    case Kind::entryOutside:
        return "entryOutside";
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

// Keeps an absent value apart from an empty one in the log: wrongBundleID(nimic) against
// wrongBundleID().
QString optionalText(const std::optional<QString>& value) { return value ? *value : QStringLiteral("nimic"); }

// Removes the folder on every way out of the scope but a kept success.
struct RemoveUnverifiedUnlessKept {
    QString path;
    bool keep = false;
    // Runs on early returns and exceptions alike, so a half-finished expansion goes too.
    ~RemoveUnverifiedUnlessKept() {
        if (!keep) QDir(path).removeRecursively();
    }
};

// Accepts a full fingerprint only, 40 or 64 hex digits (160 or 256 bits), in upper case. A
// 16-digit key ID or lower-case text is refused, which matters because signers are later compared
// as exact strings.
bool isFingerprint(const QString& text) {
    if (text.size() != 40 && text.size() != 64) return false;
    for (const QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return false;
    }
    return true;
}

} // namespace

QString UpdateVerifier::Failure::describe(Lang lang) const {
    const QString base = kindText(kind).in(lang);
    // The two-argument arg() replaces both markers in one pass, so a "%2" inside the manifest's
    // version is not taken for a marker.
    if (kind == Kind::manifestNotNewer) return base.arg(manifest, installed);
    if (kind == Kind::toolFailed) return base + QStringLiteral(": ") + text;
    if (kind == Kind::entryOutside) return base.arg(found.value_or(QString()));
    return base;
}

// For example versionMismatch(1.4.0, 1.5.0), or versionMismatch(nimic, 1.5.0) when the package
// names no version; a kind without payload gives its bare name. For entryOutside the log gets the
// reason in `text`, while describe() shows the entry's name from `found`.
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
    case Kind::entryOutside:
        payload = {text};
        break;
    default:
        break;
    }
    const QString name = QString::fromLatin1(caseName(kind));
    return payload.isEmpty() ? name : name + QLatin1Char('(') + payload.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Only a reference to `gpgv` is kept, so it must outlive the verifier.
UpdateVerifier::UpdateVerifier(Gpgv& gpgv, ExpansionLimits limits) : gpgv_(gpgv), limits_(limits) {}

// Decides by scheme and host: plain http passes only for the two loopback names, and any other
// scheme but https is refused. downloadPackage() asks the same question for each redirect it is
// offered.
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
    // The dot put before the suffix makes it match whole labels: for a domain "d.example",
    // "a.d.example" passes and "ad.example" does not. The code host must match exactly, and the
    // raw-content domain passes only through a subdomain.
    return host == domain || host.endsWith(QLatin1Char('.') + domain) || host == QLatin1String(update::kCodeHost) ||
           host.endsWith(QLatin1Char('.') + raw);
}

int UpdateVerifier::compare(const QString& a, const QString& b) { return compareVersions(a, b); }

QStringList UpdateVerifier::validSigners(const QString& statusLines) {
    QStringList signers;
    for (const QString& line : statusLines.split(QLatin1Char('\n'))) {
        // Other status lines are ignored, so output without a VALIDSIG line gives an empty list,
        // which callers treat as unsigned.
        if (!line.startsWith(QLatin1String("[GNUPG:] VALIDSIG "))) continue;
        // The signing key's fingerprint, eight more fields, then the primary key's.
        const QStringList fields = line.trimmed().split(QLatin1Char(' ')).mid(2);
        // With ten fields or more, index 9 is the primary key, so a signature made by a subkey
        // counts for its primary key. A shorter line falls back to the signing key, and value(0)
        // yields an empty string when there is none, which isFingerprint() rejects.
        const QString key = fields.size() >= 10 ? fields[9] : fields.value(0);
        if (isFingerprint(key)) signers << key;
    }
    return signers;
}

QString UpdateVerifier::packageName(const QString& version) {
    return QStringLiteral("ZUVO-") + version + QStringLiteral("-linux-") + ElfArch::name(ElfArch::thisMachine()) +
           QStringLiteral(".tar.xz");
}

// Depth-first, so "A/ZUVO.app" is found before a "ZUVO.app" beside "A". Sorting makes the result
// independent of the file system's order, and leaving out links keeps the walk inside `dir` and
// free of loops.
std::optional<QString> UpdateVerifier::findApp(const QString& dir) {
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // Tested before descending, so an outer match wins over one nested inside it.
        if (entry.fileName() == QLatin1String(update::kAppName)) return entry.filePath();
        if (entry.isDir()) {
            if (auto found = findApp(entry.filePath())) return found;
        }
    }
    return std::nullopt;
}

// Keeps two outcomes apart: a Failure means the check could not be made, an empty list means it
// found no valid signature. Callers choose the refusal for the second case, unsignedPackage in
// verify() and appSignatureInvalid in signedFiles().
Result<QStringList, UpdateVerifier::Failure> UpdateVerifier::signersOf(const Request& r, const QString& signature,
                                                                       const QString& data) const {
    if (!QFileInfo(r.keyring).isFile() || !QFileInfo(r.keyring).isReadable())
        return Failure{.kind = Kind::toolFailed, .text = r.keyring + QStringLiteral(": the keyring cannot be read")};
    const ToolResult run = gpgv_.verify(r.keyring, signature, data);
    if (!run) return Failure{.kind = Kind::toolFailed, .text = run.error().text};
    const QStringList signers = validSigners(run->output);
    if (signers.isEmpty()) verifierLog(QStringLiteral("EROARE: gpgv: ") + run->errors.trimmed().left(200));
    return signers;
}

Result<UpdateVerifier::Verified, UpdateVerifier::Refusal> UpdateVerifier::verify(const Request& r) const {
    // Only a result of 1 or more lets the package go on.
    if (compare(r.manifestVersion, r.installedVersion) < 1)
        return Refusal{
            {.kind = Kind::manifestNotNewer, .manifest = r.manifestVersion, .installed = r.installedVersion}};

    // Lower-cased because the comparison with the computed hash is exact. Only the length is
    // tested here (256 bits are 64 hex digits); 64 characters that are not hex fail later as
    // checksumMismatch.
    const QString expected = r.expectedSha256.value_or(QString()).toLower();
    if (!r.expectedSha256 || expected.size() != 64) return Refusal{{.kind = Kind::manifestMissingChecksum}};

    const Result<QString, FileReadError> hashed = sha256Of(r.package);
    // `failure` keeps its default kind here, which means nothing, so a caller must look at
    // `unreadable` first.
    if (!hashed) return Refusal{.unreadable = hashed.error()};
    const QString& sha = *hashed;
    if (sha != expected) {
        verifierLog(QStringLiteral("EROARE: SHA-256 diferit: manifest ") + expected.left(12) +
                    QStringLiteral("… față de ") + sha.left(12) + QStringLiteral("…"));
        return Refusal{{.kind = Kind::checksumMismatch}};
    }

    if (!QFileInfo(r.signature).isFile()) return Refusal{{.kind = Kind::unsignedPackage}};
    const Result<QStringList, Failure> signers = signersOf(r, r.signature, r.package);
    if (!signers) return Refusal{signers.error()};
    // This test must stay ahead of the next one, whose refusal takes first() of the list. With
    // several valid signatures, one by the expected key is enough.
    if (signers->isEmpty()) return Refusal{{.kind = Kind::unsignedPackage}};
    if (!signers->contains(r.signingKey)) return Refusal{{.kind = Kind::wrongSigner, .found = signers->first()}};

    // The guard exists before anything is unpacked, so every refusal below removes the folder.
    // Eight hex digits of a new UUID, as in "expanded-3F2A91BC", keep the run apart from folders
    // left by earlier ones.
    RemoveUnverifiedUnlessKept expansion{QDir(r.workDir).filePath(
        QStringLiteral("expanded-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8))};
    Result<Verified, Failure> verified = verifyExpanded(r, sha, expansion.path);
    if (!verified) return Refusal{verified.error()};
    // Set only after every check has passed: the returned Verified holds paths into this folder.
    // From here on, removing it is up to whoever uses the result.
    expansion.keep = true;
    return std::move(verified).value();
}

// Must run only after the hash and signature checks in verify(), since it unpacks and reads the
// package. It leaves `expandDir` in place on failure, for the guard in verify() to remove; `sha`
// is only logged and passed on.
Result<UpdateVerifier::Verified, UpdateVerifier::Failure>
UpdateVerifier::verifyExpanded(const Request& r, const QString& sha, const QString& expandDir) const {
    if (const Expansion expanded = expandPackage(r.package, expandDir, limits_); !expanded) {
        const ExpansionError& refused = expanded.error();
        // A non-empty outsideEntry marks an entry that leads out of the folder; other expansion
        // errors are reported as toolFailed.
        if (!refused.outsideEntry.isEmpty())
            return Failure{.kind = Kind::entryOutside, .found = refused.outsideEntry, .text = refused.text};
        return Failure{.kind = Kind::toolFailed, .text = QStringLiteral("tar.xz: ") + refused.text};
    }

    const std::optional<QString> app = findApp(expandDir);
    if (!app) return Failure{.kind = Kind::payloadMissing};

    const QDir appDir(*app);
    const auto info = readPlistStrings(appDir.filePath(QLatin1String(update::kInfoPlist)));
    std::optional<QString> bundleId;
    if (info) {
        if (const auto it = info->find(QStringLiteral("CFBundleIdentifier")); it != info->end()) bundleId = it->second;
    }
    // An unreadable property list and a missing key both leave bundleId empty, which never equals
    // the expected identifier. Passing this line therefore proves that `info` is set, and the
    // lookup below relies on that when it dereferences it.
    if (bundleId != QLatin1String(update::kBundleId)) return Failure{.kind = Kind::wrongBundleID, .found = bundleId};

    std::optional<QString> version;
    if (const auto it = info->find(QStringLiteral("CFBundleShortVersionString")); it != info->end())
        version = it->second;
    // Compared as text, not with compare(): "1.5" in the package against "1.5.0" in the manifest
    // is refused, as is an absent version.
    if (version != r.manifestVersion)
        return Failure{.kind = Kind::versionMismatch, .found = version, .manifest = r.manifestVersion};

    // Both programs must run on this machine.
    for (const char* program : {update::kExecutable, update::kEngine}) {
        const auto machine = ElfArch::machineOf(appDir.filePath(QLatin1String(program)));
        if (!machine) return Failure{.kind = Kind::wrongArchitecture, .text = ElfArch::name(machine.error())};
        if (*machine != ElfArch::thisMachine())
            return Failure{.kind = Kind::wrongArchitecture, .text = ElfArch::name(*machine)};
    }

    // The application's own signature: its list of files, signed by the
    // same key, and every file as listed.
    Result<AppManifest::Sums, Failure> files = signedFiles(r, appDir);
    if (!files) return files.error();

    verifierLog(QStringLiteral("Pachet verificat: versiunea ") + r.manifestVersion + QStringLiteral(", sha256 ") +
                sha.left(12) + QStringLiteral("…"));
    // The sums handed on are the very ones checked against the unpacked files, so the install need
    // not read the list again.
    return Verified(r.package, r.manifestVersion, sha, *app, expandDir, std::move(files).value());
}

// The signature over the list is checked before the list is parsed, and the files are compared
// last. Faults in the list, its signature or the files all become appSignatureInvalid, while a
// gpgv that cannot run stays toolFailed.
Result<AppManifest::Sums, UpdateVerifier::Failure> UpdateVerifier::signedFiles(const Request& r,
                                                                               const QDir& app) const {
    // The reason goes to the log alone, cut to 200 characters; the Failure carries no text, so the
    // user sees the general message.
    const auto untrusted = [](const QString& why) {
        verifierLog(QStringLiteral("EROARE: Semnătura aplicației din pachet respinsă: ") + why.left(200));
        return Failure{.kind = Kind::appSignatureInvalid};
    };
    const QFileInfo list(app.filePath(QLatin1String(AppManifest::kPath)));
    const QFileInfo signature(app.filePath(QLatin1String(AppManifest::kSignaturePath)));
    // isFile() follows links, so isSymLink() is needed as well to refuse a list or signature that
    // points elsewhere.
    if (!list.isFile() || list.isSymLink() || !signature.isFile() || signature.isSymLink())
        return untrusted(QStringLiteral("lipsește lista semnată a fișierelor"));
    const Result<QStringList, Failure> signers = signersOf(r, signature.filePath(), list.filePath());
    if (!signers) return signers.error();
    if (signers->isEmpty()) return untrusted(QStringLiteral("lista fișierelor nu are o semnătură validă"));
    if (!signers->contains(r.signingKey))
        return untrusted(QStringLiteral("lista fișierelor e semnată de altă cheie: ") + signers->first());
    QFile file(list.filePath());
    std::optional<AppManifest::Sums> sums;
    // The size is tested before readAll() to bound the memory used. A file that cannot be opened,
    // is too large or does not parse leaves `sums` empty, and all three get the same refusal.
    if (file.open(QIODevice::ReadOnly) && file.size() <= AppManifest::kMaxBytes)
        sums = AppManifest::parse(file.readAll());
    if (!sums) return untrusted(QStringLiteral("lista fișierelor nu poate fi citită"));
    if (const Result<void, QString> checked = AppManifest::check(app.path(), *sums); !checked)
        return untrusted(checked.error());
    return *sums;
}

} // namespace zuvo::app
