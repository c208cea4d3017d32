// Whether a downloaded update package may be installed. The checks run in a
// fixed order (newer version, checksum, the package's signature by the
// maker's key, application identifier and version, code for this machine,
// the application's signed list of files); the first that fails is the one
// refusal reported. Nothing in the package is read before its checksum and
// signature have passed. Signatures are checked by gpgv against a keyring;
// the signer is the key's full fingerprint, compared exactly.
// Also the allow-list of package download addresses.
#pragma once

#include <QDir>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

#include "Update/app_manifest.h"
#include "Update/package_expansion.h"
#include "Update/sha256_file.h"
#include "base/result.h"
#include "shell/core/lang.h"

namespace zuvo::app {

class Gpgv;

class UpdateVerifier {
public:
    // The reasons for refusing a package, in this order.
    enum class Kind {
        manifestNotNewer,  // manifest, installed
        wrongSigner,       // found (the signing key's fingerprint)
        wrongBundleID,     // found (identifier or nothing)
        versionMismatch,   // found (version or nothing), manifest
        wrongArchitecture, // text (the machine named, or the reading failure)
        toolFailed,        // text
        entryOutside,      // found (the entry's name), text (why it leads out)
        manifestMissingChecksum,
        manifestBadURL,
        checksumMismatch,
        unsignedPackage,
        payloadMissing,
        appSignatureInvalid,
    };

    struct Failure {
        Kind kind = Kind::manifestNotNewer;
        std::optional<QString> found{};
        QString manifest{};
        QString installed{};
        QString text{};

        bool operator==(const Failure&) const = default;

        // The editor's text in `lang`.
        QString describe(Lang lang) const;
        // The case name, with its payload in parentheses when it has one.
        QString logForm() const;
    };

    // Why verify() gave no package: the check that refused it, or, when
    // `unreadable` is set, the package that could not be read to be hashed.
    struct Refusal {
        Failure failure{};
        std::optional<FileReadError> unreadable{};
    };

    // A package that passed every check; only verify() makes one. Its
    // application stays unpacked in the expansion folder, for the install.
    class Verified {
    public:
        const QString& package() const { return package_; }
        const QString& version() const { return version_; }
        const QString& sha256() const { return sha256_; } // 64 lower-case hex digits
        const QString& app() const { return app_; }       // the unpacked "ZUVO.app"
        const QString& expandDir() const { return expandDir_; }
        // The signed sums of the application's files, by path inside it.
        const AppManifest::Sums& files() const { return files_; }

    private:
        friend class UpdateVerifier;
        Verified(QString package, QString version, QString sha256, QString app, QString expandDir,
                 AppManifest::Sums files)
            : package_(std::move(package)), version_(std::move(version)), sha256_(std::move(sha256)),
              app_(std::move(app)), expandDir_(std::move(expandDir)), files_(std::move(files)) {}
        QString package_;
        QString version_;
        QString sha256_;
        QString app_;
        QString expandDir_;
        AppManifest::Sums files_;
    };

    struct Request {
        QString package;
        QString signature; // the package's detached signature; may be missing
        std::optional<QString> expectedSha256;
        QString manifestVersion;
        QString installedVersion;
        QString workDir;    // an existing folder; the package is expanded inside it
        QString keyring;    // the trusted public keys
        QString signingKey; // the full fingerprint that must have signed
    };

    explicit UpdateVerifier(Gpgv& gpgv, ExpansionLimits limits = {});

    // Any thread.
    Result<Verified, Refusal> verify(const Request& request) const;

    static bool acceptsDownloadURL(const QUrl& url);
    static int compare(const QString& a, const QString& b);

    // The primary-key fingerprints of the good signatures in gpgv's status
    // lines ("[GNUPG:] VALIDSIG …"), in order.
    static QStringList validSigners(const QString& statusLines);

    // The first "ZUVO.app" under `dir` (pre-order, names sorted, hidden
    // entries and links skipped), or nothing.
    static std::optional<QString> findApp(const QString& dir);

    // The package's file name: "ZUVO-<version>-linux-<machine>.tar.xz".
    static QString packageName(const QString& version);

private:
    Result<Verified, Failure> verifyExpanded(const Request& request, const QString& sha,
                                             const QString& expandDir) const;
    // The fingerprints that signed `data`; a refusal when gpgv cannot run.
    Result<QStringList, Failure> signersOf(const Request& request, const QString& signature, const QString& data) const;
    // The application's signed sums; a refusal (its reason logged) when they
    // are not to be trusted.
    Result<AppManifest::Sums, Failure> signedFiles(const Request& request, const QDir& app) const;

    Gpgv& gpgv_;
    ExpansionLimits limits_;
};

} // namespace zuvo::app
