// Package verification over fake tools and small package trees.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>

#include "Update/maint_lang.h"
#include "Update/sha256_file.h"
#include "Update/system_tools.h"
#include "Update/tests/fake_tools.h"
#include "Update/update_constants.h"
#include "Update/update_verifier.h"

using namespace zuvo::app;
using namespace zuvo::app::fakes;
using Kind = UpdateVerifier::Kind;
using Failure = UpdateVerifier::Failure;

namespace {

const QString kTeam = QString::fromLatin1(update::kTeamId);
const QByteArray kPackage("xar! a package");

QString shaOf(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// One verification: everything right unless a row changes it.
struct PkgCase {
    QString manifest = QStringLiteral("0.7.0");
    QString installed = QStringLiteral("0.6.2");
    std::optional<QString> sha = shaOf(kPackage);
    QString signature = kSignedBy.arg(kTeam);
    bool pkgutilMissing = false;
    int expandStatus = 0;
    bool noApp = false;
    AppTree app;
    int codesignStatus = 0;
};

struct Outcome {
    std::optional<Failure> failure;
    std::optional<QString> verifiedSha;
    QStringList leftovers; // entries of the work folder besides the package
    FakePkgutil pkgutil;
    FakeCodesign codesign;
};

void run(const PkgCase& s, Outcome& out) {
    QTemporaryDir work;
    const QString pkg = work.filePath("ZUVO-0.7.0.pkg");
    writeFile(pkg, kPackage);
    out.pkgutil.signatureOutput = s.signature;
    out.pkgutil.cannotStart = s.pkgutilMissing;
    out.pkgutil.expandStatus = s.expandStatus;
    out.pkgutil.expand = [&s](const QString& dir) {
        if (!s.noApp) s.app.writeInto(dir);
        else writeFile(dir + "/Payload/Other.app/Contents/Info.plist", "x");
    };
    out.codesign.status = s.codesignStatus;
    out.codesign.output = "ZUVO.app: a sealed resource is missing or invalid";
    const UpdateVerifier verifier(out.pkgutil, out.codesign);
    try {
        const auto verified = verifier.verify({pkg, s.sha, s.manifest, s.installed, work.path(), kTeam});
        out.verifiedSha = verified.sha256();
        EXPECT_EQ(verified.version(), s.manifest);
        EXPECT_EQ(verified.package(), pkg);
    } catch (const UpdateVerifier::Refused& r) {
        out.failure = r.failure;
    }
    out.leftovers = QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    out.leftovers.removeAll("ZUVO-0.7.0.pkg");
}

} // namespace

TEST(UpdateVerifier, RefusesInTheFixedOrderAndLeavesNoExpansion) {
    const QString otherTeam = kSignedBy.arg("ABCDE12345");
    struct Row {
        const char* name;
        std::function<void(PkgCase&)> change;
        Failure expected;
    };
    const Row rows[] = {
        {"not newer, and unsigned too",
         [](PkgCase& s) {
             s.manifest = "0.6.2";
             s.signature.clear();
         },
         {.kind = Kind::manifestNotNewer, .manifest = "0.6.2", .installed = "0.6.2"}},
        {"v-prefixed equal",
         [](PkgCase& s) { s.manifest = "v0.6.2"; },
         {.kind = Kind::manifestNotNewer, .manifest = "v0.6.2", .installed = "0.6.2"}},
        {"no checksum", [](PkgCase& s) { s.sha.reset(); }, {.kind = Kind::manifestMissingChecksum}},
        {"63 characters", [](PkgCase& s) { s.sha = s.sha->left(63); }, {.kind = Kind::manifestMissingChecksum}},
        {"65 characters", [](PkgCase& s) { *s.sha += "0"; }, {.kind = Kind::manifestMissingChecksum}},
        {"other checksum, and unsigned too",
         [](PkgCase& s) {
             s.sha = QString(64, 'a');
             s.signature.clear();
         },
         {.kind = Kind::checksumMismatch}},
        {"pkgutil missing",
         [](PkgCase& s) { s.pkgutilMissing = true; },
         {.kind = Kind::toolFailed, .text = "/usr/sbin/pkgutil: No such file or directory"}},
        {"unsigned",
         [](PkgCase& s) { s.signature = "Package \"ZUVO.pkg\":\n   Status: no signature\n"; },
         {.kind = Kind::unsignedPackage}},
        {"another team",
         [&](PkgCase& s) { s.signature = otherTeam; },
         {.kind = Kind::wrongSigner, .found = "ABCDE12345"}},
        {"signed without a team",
         [](PkgCase& s) { s.signature = "   Status: signed by a certificate trusted by Mac OS X\n"; },
         {.kind = Kind::wrongSigner}},
        {"team on the next line does not count",
         [&](PkgCase& s) { s.signature = kSignedBy.arg(kTeam).replace("QRV SRL (", "QRV SRL\n("); },
         {.kind = Kind::wrongSigner}},
        {"expansion fails",
         [](PkgCase& s) { s.expandStatus = 3; },
         {.kind = Kind::toolFailed, .text = "pkgutil --expand-full: 3"}},
        {"no ZUVO.app", [](PkgCase& s) { s.noApp = true; }, {.kind = Kind::payloadMissing}},
        {"app hidden in a dot folder", [](PkgCase& s) { s.app.where = ".hidden"; }, {.kind = Kind::payloadMissing}},
        {"other bundle id",
         [](PkgCase& s) { s.app.bundleId = "com.example.other"; },
         {.kind = Kind::wrongBundleID, .found = "com.example.other"}},
        {"no bundle id", [](PkgCase& s) { s.app.bundleId.reset(); }, {.kind = Kind::wrongBundleID}},
        {"unreadable Info.plist", [](PkgCase& s) { s.app.plistReadable = false; }, {.kind = Kind::wrongBundleID}},
        {"0.7 for 0.7.0",
         [](PkgCase& s) { s.app.version = "0.7"; },
         {.kind = Kind::versionMismatch, .found = "0.7", .manifest = "0.7.0"}},
        {"no version", [](PkgCase& s) { s.app.version.reset(); }, {.kind = Kind::versionMismatch, .manifest = "0.7.0"}},
        {"x86_64 only",
         [](PkgCase& s) { s.app.executable = macho::thin(macho::kX86_64, true); },
         {.kind = Kind::wrongArchitecture, .text = "x86_64"}},
        {"truncated executable",
         [](PkgCase& s) { s.app.executable = "1234"; },
         {.kind = Kind::wrongArchitecture, .text = "truncated"}},
        {"script as executable",
         [](PkgCase& s) { s.app.executable = "#!/bin/sh\necho hello\n"; },
         {.kind = Kind::wrongArchitecture, .text = "notMachO"}},
        {"app signature refused", [](PkgCase& s) { s.codesignStatus = 1; }, {.kind = Kind::appSignatureInvalid}},
    };
    for (const Row& r : rows) {
        PkgCase s;
        r.change(s);
        Outcome out;
        run(s, out);
        EXPECT_EQ(out.failure, r.expected)
            << r.name << ": got " << (out.failure ? out.failure->logForm().toStdString() : "success");
        EXPECT_TRUE(out.leftovers.isEmpty()) << r.name << ": " << out.leftovers.join(' ').toStdString();
    }
}

TEST(UpdateVerifier, AcceptsAMatchingPackageAndOnlyThenRunsCodesign) {
    const struct {
        const char* name;
        std::function<void(PkgCase&)> change;
    } rows[] = {
        {"universal, XML Info.plist", [](PkgCase&) {}},
        {"thin arm64, binary Info.plist, upper-case checksum",
         [](PkgCase& s) {
             s.app.executable = macho::thin(macho::kArm64, true);
             s.app.binaryPlist = true;
             s.sha = s.sha->toUpper();
         }},
        {"application deeper in the payload", [](PkgCase& s) { s.app.where = "Payload/a/b"; }},
    };
    for (const auto& r : rows) {
        PkgCase s;
        r.change(s);
        Outcome out;
        run(s, out);
        EXPECT_FALSE(out.failure) << r.name << ": " << out.failure->logForm().toStdString();
        EXPECT_EQ(out.verifiedSha, shaOf(kPackage)) << r.name;
        EXPECT_TRUE(out.leftovers.isEmpty()) << r.name;
        ASSERT_EQ(out.codesign.calls.size(), 1) << r.name;
        EXPECT_TRUE(out.codesign.calls[0].startsWith("anchor apple generic and certificate leaf[subject.OU] = \"" +
                                                     kTeam + "\" "));
        EXPECT_TRUE(out.codesign.calls[0].endsWith("/ZUVO.app"));
        ASSERT_EQ(out.pkgutil.calls.size(), 2);
        EXPECT_TRUE(out.pkgutil.calls[1].contains("/expanded-"));
    }
}

TEST(UpdateVerifier, TheRealToolsRefuseWhereTheSystemHasNone) {
    if (QFile::exists(kPkgutilPath)) GTEST_SKIP() << "this machine has pkgutil";
    PkgCase s;
    QTemporaryDir work;
    const QString pkg = work.filePath("ZUVO-0.7.0.pkg");
    writeFile(pkg, kPackage);
    SystemPkgutil pkgutil;
    SystemCodesign codesign;
    try {
        UpdateVerifier(pkgutil, codesign).verify({pkg, s.sha, s.manifest, s.installed, work.path(), kTeam});
        ADD_FAILURE() << "verified without the system tools";
    } catch (const UpdateVerifier::Refused& r) {
        EXPECT_EQ(r.failure.kind, Kind::toolFailed);
        EXPECT_TRUE(r.failure.describe(Lang::en).startsWith("System tool unavailable: /usr/sbin/pkgutil: "))
            << r.failure.describe(Lang::en).toStdString();
    }
}

TEST(UpdateVerifier, HashingErrorsPassThrough) {
    QTemporaryDir work;
    FakePkgutil pkgutil;
    FakeCodesign codesign;
    EXPECT_THROW(UpdateVerifier(pkgutil, codesign)
                     .verify({work.filePath("missing.pkg"), QString(64, 'a'), "0.7.0", "0.6.2", work.path(), kTeam}),
                 FileError);
    EXPECT_FALSE(sha256IfReadable(work.filePath("missing.pkg")));
    const QByteArray big(kSha256ChunkBytes + 5, 'z'); // crosses a chunk boundary
    writeFile(work.filePath("big"), big);
    EXPECT_EQ(sha256Of(work.filePath("big")), shaOf(big));
}

TEST(UpdateVerifier, FailureTextsAndLogForms) {
    const Failure notNewer{.kind = Kind::manifestNotNewer, .manifest = "0.6.0", .installed = "0.6.2"};
    EXPECT_EQ(notNewer.describe(Lang::ro), "Pachetul (0.6.0) nu e mai nou decât versiunea instalată (0.6.2).");
    EXPECT_EQ(notNewer.describe(Lang::en), "The package (0.6.0) is not newer than the installed version (0.6.2).");
    EXPECT_EQ(notNewer.logForm(), "manifestNotNewer(0.6.0, 0.6.2)");
    const Failure tool{.kind = Kind::toolFailed, .text = "pkgutil --expand-full: 3"};
    EXPECT_EQ(tool.describe(Lang::es), "Herramienta del sistema no disponible: pkgutil --expand-full: 3");
    EXPECT_EQ((Failure{.kind = Kind::versionMismatch, .manifest = "0.7.0"}.logForm()), "versionMismatch(nimic, 0.7.0)");
    EXPECT_EQ((Failure{.kind = Kind::checksumMismatch}.logForm()), "checksumMismatch");
    EXPECT_EQ((Failure{.kind = Kind::wrongArchitecture, .text = "x86_64"}.describe(Lang::en)),
              "The package content is not ZUVO at the announced version.");
    EXPECT_EQ((Failure{.kind = Kind::manifestBadURL}.describe(Lang::ro)),
              "Adresa de descărcare nu e o sursă QRV acceptată.");
}

TEST(UpdateVerifier, DownloadAddressAllowList) {
    const QString domain = update::kUpdateDomain;
    const struct {
        QString url;
        bool accepted;
    } cases[] = {
        {"https://" + domain + "/zuvo/ZUVO-0.7.0.pkg", true},
        {"https://dl." + domain + "/ZUVO.pkg", true},
        {"https://DL." + domain.toUpper() + "/ZUVO.pkg", true},
        {"http://" + domain + "/ZUVO.pkg", false},
        {"https://evil" + domain + "/ZUVO.pkg", false},
        {"https://" + domain + ".evil.test/ZUVO.pkg", false},
        {"https://" + QString(update::kCodeHost) + "/qrv/zuvo/releases/ZUVO.pkg", true},
        {"https://sub." + QString(update::kCodeHost) + "/x.pkg", false},
        {"https://objects." + QString(update::kRawContentDomain) + "/x.pkg", true},
        {"https://" + QString(update::kRawContentDomain) + "/x.pkg", false},
        {"http://localhost:8123/p.pkg", true},
        {"http://127.0.0.1/p.pkg", true},
        {"https://localhost/p.pkg", false},
        {"ftp://" + domain + "/p.pkg", false},
        {"file:///tmp/p.pkg", false},
        {"https:///p.pkg", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateVerifier::acceptsDownloadURL(QUrl(c.url)), c.accepted) << c.url.toStdString();
}
