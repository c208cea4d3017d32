// Whether a downloaded update package may be installed. The checks run in a
// fixed order (newer version, checksum, installer signature of the maker's
// team, application identifier and version, arm64 code, application
// signature); the first that fails is the one refusal reported. Nothing in
// the package is read before its checksum and signature have passed.
// Also the allow-list of package download addresses.
#pragma once

#include <QString>
#include <QUrl>

#include <exception>
#include <optional>

#include "shell/base/lang.h"

namespace zuvo::app {

class Codesign;
class Pkgutil;

class UpdateVerifier {
public:
    // The reasons for refusing a package, in this order.
    enum class Kind {
        manifestNotNewer,  // manifest, installed
        wrongSigner,       // found (team or nothing)
        wrongBundleID,     // found (identifier or nothing)
        versionMismatch,   // found (version or nothing), manifest
        wrongArchitecture, // text (architectures or reading failure)
        toolFailed,        // text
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

    // Thrown for every refusal; file errors of hashing pass as FileError.
    struct Refused : std::exception {
        explicit Refused(Failure f) : failure(std::move(f)) {}
        const char* what() const noexcept override { return "update package refused"; }
        Failure failure;
    };

    // A package that passed every check; only verify() makes one.
    class Verified {
    public:
        const QString& package() const { return package_; }
        const QString& version() const { return version_; }
        const QString& sha256() const { return sha256_; } // 64 lower-case hex digits

    private:
        friend class UpdateVerifier;
        Verified(QString package, QString version, QString sha256)
            : package_(std::move(package)), version_(std::move(version)), sha256_(std::move(sha256)) {}
        QString package_;
        QString version_;
        QString sha256_;
    };

    struct Request {
        QString package;
        std::optional<QString> expectedSha256;
        QString manifestVersion;
        QString installedVersion;
        QString workDir; // an existing folder; the package is expanded inside it
        QString teamId;
    };

    UpdateVerifier(Pkgutil& pkgutil, Codesign& codesign);

    // Throws Refused or FileError. Any thread.
    Verified verify(const Request& request) const;

    static bool acceptsDownloadURL(const QUrl& url);
    static int compare(const QString& a, const QString& b);

    struct PkgSignature {
        bool signedOk = false;
        std::optional<QString> team;
        bool operator==(const PkgSignature&) const = default;
    };
    static PkgSignature parsePkgSignature(const QString& output);

    // The first "ZUVO.app" under `dir` (pre-order, names sorted, hidden
    // entries and links skipped), or nothing.
    static std::optional<QString> findApp(const QString& dir);

    static QString codeRequirement(const QString& teamId);

private:
    Verified verifyExpanded(const Request& request, const QString& sha, const QString& expandDir) const;

    Pkgutil& pkgutil_;
    Codesign& codesign_;
};

} // namespace zuvo::app
