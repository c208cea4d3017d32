// Package verification with the real gpgv and keys made for the test: each
// refusal in its place in the order, no expansion folder left by any, and
// the accepted package with its application unpacked.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "Update/maint_lang.h"
#include "Update/sha256_file.h"
#include "Update/system_tools.h"
#include "Update/tests/update_package.h"
#include "Update/update_constants.h"
#include "Update/update_verifier.h"

using namespace zuvo::app;
using namespace zuvo::app::testing;
using Kind = UpdateVerifier::Kind;
using Failure = UpdateVerifier::Failure;

namespace {

const SigningKeys& keys() { return SigningKeys::shared(); }

// gpgv that cannot be started.
class MissingGpgv final : public Gpgv {
public:
    // Ignores its arguments and answers as if the program could not be started. The text it builds
    // from kGpgvPath is what the "gpgv missing" row expects word for word.
    ToolResult verify(const QString&, const QString&, const QString&) override {
        return ToolStartError{QString(kGpgvPath) + ": No such file or directory"};
    }
};

// One verification: everything right unless a row changes it.
struct Case {
    PackageSpec package;
    // With `installed` below, this makes the default offer strictly newer: 0.7.0 over 0.6.2. The
    // package's own property list must agree with it, as the "0.7 for 0.7.0" row shows.
    QString manifest = "0.7.0";
    QString installed = "0.6.2";
    std::optional<QString> sha{}; // the package's own unless set
    // Needs a flag of its own, because an unset `sha` already means that run() computes the
    // package's real checksum.
    bool shaMissing = false;
    bool upperCaseSha = false;
    // Holds the maker's key without the other test key. Rows that need a good signature by the
    // wrong key switch to bothKeyring.
    QString keyring = keys().makerKeyring;
    bool gpgvMissing = false;
    // Called with the package path once the package and its signature are written, and before
    // run() takes the checksum. A change to the package itself would therefore still match its
    // checksum; the rows here damage the signature instead.
    std::function<void(const QString& package)> damage{};
};

// At most one of `failure` and `verified` is set. Both stay empty when the package could not be
// read, which run() reports as a test failure by itself.
struct Outcome {
    std::optional<Failure> failure;
    std::optional<UpdateVerifier::Verified> verified;
    QStringList leftovers; // entries of the work folder besides the package and its signature
};

// Writes the package into the work folder, applies the row's damage, verifies with that same
// folder as workDir, then lists what is left in it. The caller owns the folder and must keep it
// alive while it uses the outcome's paths.
Outcome run(const Case& c, const QTemporaryDir& work) {
    const QString package = c.package.writeInto(work.path());
    if (c.damage) c.damage(package);
    // The row's checksum wins. Otherwise the file is hashed as it now lies on disk, so a row that
    // sets nothing gets past the checksum step.
    std::optional<QString> sha = c.sha ? c.sha : std::optional(sha256Of(package).value());
    if (c.shaMissing) sha.reset();
    // Dereferences `sha`, so a case must not set both shaMissing and upperCaseSha.
    if (c.upperCaseSha) sha = sha->toUpper();
    SystemGpgv real;
    MissingGpgv missing;
    // The cast gives both branches the common base type; the conditional could not otherwise
    // choose between two unrelated derived classes.
    Gpgv& gpgv = c.gpgvMissing ? static_cast<Gpgv&>(missing) : real;
    Outcome out;
    auto verified = UpdateVerifier(gpgv).verify({
        .package = package,
        .signature = package + ".sig",
        .expectedSha256 = sha,
        .manifestVersion = c.manifest,
        .installedVersion = c.installed,
        .workDir = work.path(),
        .keyring = c.keyring,
        .signingKey = keys().maker,
    });
    // There are three outcomes: accepted, unreadable, refused. An unreadable file is no refusal,
    // so it fails the test here and never reaches a row's comparison.
    if (verified) out.verified = std::move(verified).value();
    else if (verified.error().unreadable) ADD_FAILURE() << verified.error().unreadable->text.toStdString();
    else out.failure = verified.error().failure;
    // Hidden entries are listed as well, so a folder or file whose name starts with a dot would
    // also count as left behind. The listing is taken while out.verified is still held, so an
    // accepted package's folder shows up in it.
    out.leftovers = QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    out.leftovers.removeAll(c.package.fileName());
    // Does nothing for rows that leave the package without a signature file.
    out.leftovers.removeAll(c.package.fileName() + ".sig");
    return out;
}

// Flips the lowest bit of the last byte, so 0x41 becomes 0x40 and the length stays the same. The
// file must not be empty, since the last byte is indexed directly.
void flipLastByte(const QString& path) {
    QByteArray bytes = fileBytes(path);
    bytes[bytes.size() - 1] = char(bytes.back() ^ 1);
    writeBytes(path, bytes);
}

} // namespace

// Each row changes one default Case and names the exact refusal it must get. Rows with two things
// wrong pin the order: the refusal that comes first must win. Fields left out of an expected
// Failure keep their defaults, so a row also states which details are absent.
TEST(UpdateVerifier, RefusesInTheFixedOrderAndLeavesNoExpansion) {
    struct Row {
        const char* name;
        // A std::function and not a plain function pointer, because the row with the link to /etc
        // captures a local variable.
        std::function<void(Case&)> change;
        Failure expected;
    };
    const QString elsewhere = QStringLiteral("/etc");
    const Row rows[] = {
        {"not newer, and unsigned too",
         [](Case& c) {
             // Equal versions are refused, since the offer must be strictly newer. The package is
             // unsigned too, so getting manifestNotNewer shows that versions are compared before
             // the signature is looked at.
             c.manifest = "0.6.2";
             c.package.packageKey.clear();
         },
         {.kind = Kind::manifestNotNewer, .manifest = "0.6.2", .installed = "0.6.2"}},
        {"v-prefixed equal",
         [](Case& c) { c.manifest = "v0.6.2"; },
         {.kind = Kind::manifestNotNewer, .manifest = "v0.6.2", .installed = "0.6.2"}},
        {"no checksum", [](Case& c) { c.shaMissing = true; }, {.kind = Kind::manifestMissingChecksum}},
        {"63 characters", [](Case& c) { c.sha = QString(63, 'a'); }, {.kind = Kind::manifestMissingChecksum}},
        {"another checksum, and unsigned too",
         [](Case& c) {
             // Has the full 64 characters, so it passes the form check that stops the 63-character
             // row and fails on comparison instead. With the signature missing as well, the row
             // shows that the checksum is settled before the signature.
             c.sha = QString(64, 'a');
             c.package.packageKey.clear();
         },
         {.kind = Kind::checksumMismatch}},
        {"no signature", [](Case& c) { c.package.packageKey.clear(); }, {.kind = Kind::unsignedPackage}},
        {"a bad signature",
         [](Case& c) { c.damage = [](const QString& p) { flipLastByte(p + ".sig"); }; },
         {.kind = Kind::unsignedPackage}},
        {"a signature of other bytes",
         [](Case& c) {
             // Puts a genuine signature by the maker's key in place of the package's own, but one
             // made over different bytes. The right key is therefore not enough: the signature has
             // to cover this package.
             c.damage = [](const QString& p) {
                 writeBytes(p + ".other", "other bytes");
                 keys().sign(keys().maker, p + ".other", p + ".sig");
                 // The helper file must go, or the leftovers check would count it as something the
                 // verifier left.
                 QFile::remove(p + ".other");
             };
         },
         {.kind = Kind::unsignedPackage}},
        {"a key the keyring does not hold",
         [](Case& c) { c.package.packageKey = keys().other; },
         {.kind = Kind::unsignedPackage}},
        {"another key the keyring holds",
         [](Case& c) {
             // The package is signed by the other key and the keyring knows that key, so gpgv
             // finds the signature good. What refuses it is the comparison with signingKey, and
             // the fingerprint found is reported. In the row before, the keyring lacks the key and
             // the same signature counts as unsigned.
             c.package.packageKey = keys().other;
             c.keyring = keys().bothKeyring;
         },
         {.kind = Kind::wrongSigner, .found = keys().other}},
        {"no keyring",
         [](Case& c) { c.keyring = "/nonexistent/keyring.gpg"; },
         {.kind = Kind::toolFailed, .text = "/nonexistent/keyring.gpg: the keyring cannot be read"}},
        {"gpgv missing",
         [](Case& c) { c.gpgvMissing = true; },
         {.kind = Kind::toolFailed, .text = "/usr/bin/gpgv: No such file or directory"}},
        {"a name with ..",
         [](Case& c) {
             // An added archive entry whose name climbs out of the folder. `found` carries the
             // entry's name alone, while `text` adds the reason.
             c.package.extra = {{"../x", "escaped"}};
         },
         {.kind = Kind::entryOutside, .found = "../x", .text = "../x: name leaves the folder"}},
        {"an absolute name",
         [](Case& c) {
             c.package.extra = {{"/tmp/zuvo-escaped", "escaped"}};
         },
         {.kind = Kind::entryOutside, .found = "/tmp/zuvo-escaped", .text = "/tmp/zuvo-escaped: absolute name"}},
        {"a link to /etc",
         [&](Case& c) {
             // AE_IFLNK is libarchive's type for a symbolic link, and the last field is its
             // target. The entry's own name stays inside the folder, so it is the target that gets
             // it refused.
             c.package.extra = {{"ZUVO.app/Contents/etc", {}, AE_IFLNK, elsewhere.toUtf8()}};
         },
         {.kind = Kind::entryOutside,
          .found = "ZUVO.app/Contents/etc",
          .text = "ZUVO.app/Contents/etc: link to /etc outside the folder"}},
        {"no ZUVO.app", [](Case& c) { c.package.appName = "Other.app"; }, {.kind = Kind::payloadMissing}},
        {"another bundle id",
         [](Case& c) { c.package.bundleId = "com.example.other"; },
         {.kind = Kind::wrongBundleID, .found = "com.example.other"}},
        {"no bundle id", [](Case& c) { c.package.bundleId.reset(); }, {.kind = Kind::wrongBundleID}},
        {"0.7 for 0.7.0",
         [](Case& c) { c.package.plistVersion = "0.7"; },
         {.kind = Kind::versionMismatch, .found = "0.7", .manifest = "0.7.0"}},
        {"an aarch64 program",
         [](Case& c) { c.package.files["Contents/MacOS/ZUVO"] = elfHeader(183); },
         {.kind = Kind::wrongArchitecture, .text = "aarch64"}},
        {"an engine for another machine",
         [](Case& c) { c.package.files["Contents/MacOS/zuvo-cli"] = elfHeader(3, false); },
         {.kind = Kind::wrongArchitecture, .text = "i386"}},
        {"a script as the program",
         [](Case& c) { c.package.files["Contents/MacOS/ZUVO"] = "#!/bin/sh\necho hi\n"; },
         {.kind = Kind::wrongArchitecture, .text = "notELF"}},
        {"no engine",
         [](Case& c) { c.package.files.erase("Contents/MacOS/zuvo-cli"); },
         {.kind = Kind::wrongArchitecture, .text = "unreadable"}},
        {"a file changed after the list was signed",
         [](Case& c) { c.package.afterSigning = [](auto& files) { files["Contents/Resources/version"] = "0.7.1\n"; }; },
         {.kind = Kind::appSignatureInvalid}},
        {"a file added after the list was signed",
         [](Case& c) { c.package.afterSigning = [](auto& files) { files["Contents/MacOS/helper"] = "x"; }; },
         {.kind = Kind::appSignatureInvalid}},
        {"a file taken away after the list was signed",
         [](Case& c) {
             // Together with the two rows before it, this shows that the signed list must match
             // the files both ways: none changed, none added, none missing.
             c.package.afterSigning = [](auto& files) { files.erase("Contents/Resources/THIRD_PARTY_NOTICES.txt"); };
         },
         {.kind = Kind::appSignatureInvalid}},
        {"the list not signed", [](Case& c) { c.package.manifestKey.clear(); }, {.kind = Kind::appSignatureInvalid}},
        {"the list signed by another key",
         [](Case& c) {
             // The package keeps the maker's signature and gets past that step; the list inside it
             // is signed by the other key. As bothKeyring knows that key, a good signature on the
             // list is not enough unless it is the maker's.
             c.package.manifestKey = keys().other;
             c.keyring = keys().bothKeyring;
         },
         {.kind = Kind::appSignatureInvalid}},
        {"a link inside the application",
         [](Case& c) {
             // The target "ZUVO" stays inside the folder, so this is not refused as entryOutside
             // like the link to /etc. It gets through unpacking and is refused with the
             // application's signature.
             c.package.extra = {{"ZUVO.app/Contents/MacOS/zuvo", {}, AE_IFLNK, "ZUVO"}};
         },
         {.kind = Kind::appSignatureInvalid}},
    };
    for (const Row& r : rows) {
        // Each row gets a fresh Case and a fresh folder, so neither a change nor a leftover can
        // carry over into the next row.
        Case c;
        r.change(c);
        QTemporaryDir work;
        const Outcome out = run(c, work);
        // An expectation and not an assertion, so one wrong row does not hide the results of those
        // after it.
        EXPECT_EQ(out.failure, r.expected)
            << r.name << ": got " << (out.failure ? out.failure->logForm().toStdString() : "success");
        EXPECT_TRUE(out.leftovers.isEmpty()) << r.name << ": " << out.leftovers.join(' ').toStdString();
    }
}

// The counterpart of the refusals: with nothing wrong, the result names the unpacked application
// and its folder stays on disk for the next step.
TEST(UpdateVerifier, AcceptsASignedPackageAndKeepsItsApplicationUnpacked) {
    Case c;
    c.upperCaseSha = true; // accepted as its lower case
    QTemporaryDir work;
    const Outcome out = run(c, work);
    ASSERT_TRUE(out.verified) << out.failure->logForm().toStdString();
    const auto& v = *out.verified;
    EXPECT_EQ(v.version(), "0.7.0");
    // The checksum was handed over in upper case, yet the result must equal what sha256Of gives
    // for the file.
    EXPECT_EQ(v.sha256(), sha256Of(v.package()).value());
    EXPECT_TRUE(v.expandDir().startsWith(work.filePath("expanded-")));
    // The name is "expanded-" and 8 more characters, 17 in all. The test fixes the length of that
    // ending, not its content.
    EXPECT_EQ(QFileInfo(v.expandDir()).fileName().size(), QString("expanded-").size() + 8);
    EXPECT_EQ(v.app(), v.expandDir() + "/ZUVO.app");
    EXPECT_EQ(fileBytes(v.app() + "/Contents/Resources/version"), "0.7.0\n");
    EXPECT_EQ(v.files().size(), 5u);
    // The keys are paths relative to ZUVO.app and the values are the files' SHA-256 in hex.
    EXPECT_EQ(v.files().at("Contents/MacOS/ZUVO"), sha256Hex(thisMachineElf()));
    // The expansion folder must be the one thing added to the work folder, with no temporary file
    // beside it.
    EXPECT_EQ(out.leftovers, QStringList{QFileInfo(v.expandDir()).fileName()});
}

// The status text has four VALIDSIG lines. The first names a subkey and ends with its primary key,
// so the primary counts. The second has no primary field, so its own 64-character fingerprint
// counts. The third holds no fingerprint, and the fourth does not start with the status prefix;
// both are skipped.
TEST(UpdateVerifier, SignersAreTheGoodSignaturesPrimaryKeys) {
    const QString primary(40, 'A'), sub(40, 'B');
    const QString status = "[GNUPG:] NEWSIG\n"
                           "[GNUPG:] GOODSIG 0123456789ABCDEF Someone\n"
                           "[GNUPG:] VALIDSIG " +
                           sub + " 2026-12-14 1797248221 0 4 0 22 8 00 " + primary +
                           "\n"
                           "[GNUPG:] VALIDSIG " +
                           QString(64, 'C') +
                           " 2026-12-14 1797248221 0 5 0 22 8 00\n"
                           "[GNUPG:] VALIDSIG not-a-fingerprint\n"
                           "gpgv: [GNUPG:] VALIDSIG " +
                           QString(40, 'D') + "\n";
    EXPECT_EQ(UpdateVerifier::validSigners(status), (QStringList{primary, QString(64, 'C')}));
    // A bad signature has no VALIDSIG line, so it yields no signer.
    EXPECT_TRUE(UpdateVerifier::validSigners("[GNUPG:] BADSIG 0123456789ABCDEF Someone\n").isEmpty());
}

// A file that cannot be hashed must come back as `unreadable` with the system's text, not as a
// refusal. The version is newer and the checksum well formed, so the earlier checks pass;
// signature, keyring and key can stay empty because hashing fails first.
TEST(UpdateVerifier, HashingErrorsPassThrough) {
    QTemporaryDir work;
    SystemGpgv gpgv;
    const QString missing = work.filePath("missing.tar.xz");
    const auto verified = UpdateVerifier(gpgv).verify({.package = missing,
                                                       .signature = {},
                                                       .expectedSha256 = QString(64, 'a'),
                                                       .manifestVersion = "0.7.0",
                                                       .installedVersion = "0.6.2",
                                                       .workDir = work.path(),
                                                       .keyring = {},
                                                       .signingKey = {}});
    ASSERT_FALSE(verified.ok());
    ASSERT_TRUE(verified.error().unreadable);
    EXPECT_EQ(verified.error().unreadable->text, missing + ": No such file or directory");
    EXPECT_EQ(sha256Of(missing).error().text, missing + ": No such file or directory");
    // The same missing file gives an empty result here, where sha256Of gives an error with its
    // text.
    EXPECT_FALSE(sha256IfReadable(missing));
    const QByteArray big(kSha256ChunkBytes + 5, 'z'); // crosses a chunk boundary
    writeBytes(work.filePath("big"), big);
    // The file is hashed in chunks and must match the hash of the same bytes taken from memory, so
    // the 5 bytes after the full chunk have to be counted.
    EXPECT_EQ(sha256Of(work.filePath("big")).value(), sha256Hex(big));
}

// Fixes the wording shown to the editor in each language and the log form, which takes no
// language.
TEST(UpdateVerifier, FailureTextsLogFormsAndThePackageName) {
    const Failure notNewer{.kind = Kind::manifestNotNewer, .manifest = "0.6.0", .installed = "0.6.2"};
    EXPECT_EQ(notNewer.describe(Lang::ro), "Pachetul (0.6.0) nu e mai nou decât versiunea instalată (0.6.2).");
    EXPECT_EQ(notNewer.describe(Lang::en), "The package (0.6.0) is not newer than the installed version (0.6.2).");
    EXPECT_EQ(notNewer.logForm(), "manifestNotNewer(0.6.0, 0.6.2)");
    const Failure tool{.kind = Kind::toolFailed, .text = "tar.xz: not compressed with xz"};
    // The lead is translated and the tool's own text is passed on as it is.
    EXPECT_EQ(tool.describe(Lang::es), "Herramienta del sistema no disponible: tar.xz: not compressed with xz");
    // An entry that leads out of the package's folder is named in each language.
    const Failure outside{.kind = Kind::entryOutside, .found = "../x", .text = "../x: name leaves the folder"};
    EXPECT_EQ(outside.describe(Lang::ro), "Pachetul are o intrare în afara folderului său: ../x");
    EXPECT_EQ(outside.describe(Lang::en), "The package has an entry outside its folder: ../x");
    EXPECT_EQ(outside.describe(Lang::es), "El paquete tiene una entrada fuera de su carpeta: ../x");
    // The log form prints `text`, with the reason, where the sentences above name just the entry
    // from `found`.
    EXPECT_EQ(outside.logForm(), "entryOutside(../x: name leaves the folder)");
    // The extra parentheses are needed: without them the commas inside the braces would split the
    // macro's arguments.
    EXPECT_EQ((Failure{.kind = Kind::wrongSigner, .found = QString(40, 'E')}.logForm()),
              "wrongSigner(" + QString(40, 'E') + ")");
    EXPECT_EQ((Failure{.kind = Kind::wrongSigner}.describe(Lang::en)), "The package is not signed by QRV.");
    // An empty `found` is logged as "nimic", so the first place in the parentheses is never blank.
    EXPECT_EQ((Failure{.kind = Kind::versionMismatch, .manifest = "0.7.0"}.logForm()), "versionMismatch(nimic, 0.7.0)");
    EXPECT_EQ((Failure{.kind = Kind::unsignedPackage}.describe(Lang::ro)), "Pachetul nu e semnat.");
    // The machine's name stays out of the sentence shown, although the failure carries it in
    // `text`.
    EXPECT_EQ((Failure{.kind = Kind::wrongArchitecture, .text = "aarch64"}.describe(Lang::en)),
              "The package content is not ZUVO at the announced version.");
    EXPECT_EQ((Failure{.kind = Kind::appSignatureInvalid}.describe(Lang::en)),
              "The app signature inside the package is not valid.");
#if defined(__x86_64__)
    EXPECT_EQ(UpdateVerifier::packageName("0.7.0"), "ZUVO-0.7.0-linux-x86_64.tar.xz");
#endif
}

TEST(UpdateVerifier, TheBuildsKeyIsAFullFingerprintWithItsKeyring) {
    const QString key = update::kSigningKey;
    // 40 and 64 hex digits are the lengths of full OpenPGP fingerprints; a short key id would fail
    // here.
    EXPECT_TRUE(key.size() == 40 || key.size() == 64) << key.toStdString();
    // gpg prints fingerprints in upper case, and the search at the end of this test is exact.
    EXPECT_EQ(key, key.toUpper());
    // The keyring the build ships holds that key.
    QProcess gpg;
    auto env = QProcessEnvironment::systemEnvironment();
    // Points gpg at the test's own home, so it does not read or create anything in the user's.
    env.insert("GNUPGHOME", keys().home());
    gpg.setProcessEnvironment(env);
    gpg.start("gpg", {"--batch", "--with-colons", "--show-keys", ZUVO_DOCS_DIR "/update-keyring.gpg"});
    // Also false when gpg could not be started, so a machine without it fails here.
    ASSERT_TRUE(gpg.waitForFinished(30000));
    // In gpg's colon format the fingerprint is the tenth field of an "fpr" record, hence nine
    // colons. The line break before and the colon after make it match a whole field.
    EXPECT_TRUE(gpg.readAllStandardOutput().contains("\nfpr:::::::::" + key.toLatin1() + ":"));
}

// The near misses mark the edges of the rule. "evil" put straight before the domain has the right
// ending but no dot, so it is no subdomain. The code host is accepted by its exact name, the
// raw-content domain through its subdomains. Plain http passes for this machine alone, where https
// is refused.
TEST(UpdateVerifier, DownloadAddressAllowList) {
    const QString domain = update::kUpdateDomain;
    const struct {
        QString url;
        bool accepted;
    } cases[] = {
        {"https://" + domain + "/zuvo/ZUVO-0.7.0-linux-x86_64.tar.xz", true},
        {"https://dl." + domain + "/ZUVO.tar.xz", true},
        {"https://DL." + domain.toUpper() + "/ZUVO.tar.xz", true},
        {"http://" + domain + "/ZUVO.tar.xz", false},
        {"https://evil" + domain + "/ZUVO.tar.xz", false},
        {"https://" + domain + ".evil.test/ZUVO.tar.xz", false},
        {"https://" + QString(update::kCodeHost) + "/qrv/zuvo/releases/ZUVO.tar.xz", true},
        {"https://sub." + QString(update::kCodeHost) + "/x.tar.xz", false},
        {"https://objects." + QString(update::kRawContentDomain) + "/x.tar.xz", true},
        {"https://" + QString(update::kRawContentDomain) + "/x.tar.xz", false},
        {"http://localhost:8123/p.tar.xz", true},
        {"http://127.0.0.1/p.tar.xz", true},
        {"https://localhost/p.tar.xz", false},
        {"ftp://" + domain + "/p.tar.xz", false},
        {"file:///tmp/p.tar.xz", false},
        {"https:///p.tar.xz", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateVerifier::acceptsDownloadURL(QUrl(c.url)), c.accepted) << c.url.toStdString();
}
