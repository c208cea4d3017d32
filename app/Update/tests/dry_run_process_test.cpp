// ZUVO --update-dry-run as a process against a loopback feed: one line per
// kind of feed, its exit status, no update folder left behind; a package
// signed by another key is refused even when ZUVO_UPDATE_KEYRING names a
// keyring that holds that key.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "Update/tests/loopback_server.h"
#include "Update/tests/update_package.h"
#include "Update/tests/wait.h"
#include "Update/update_constants.h"

using namespace zuvo::app;
using zuvo::app::testing::fileBytes;
using zuvo::app::testing::LoopbackServer;
using zuvo::app::testing::PackageSpec;
using zuvo::app::testing::SigningKeys;
using zuvo::app::testing::spinUntil;

namespace {

// The served package is deliberately no archive. The rows that use it are judged on the feed, the
// address, the checksum or the missing signature, so its contents never have to unpack.
const QByteArray kPackage("not even an archive");
// Computed from kPackage, so it must stay below it: objects at namespace scope in one file are
// initialised in the order they are defined.
const QString kSha = QCryptographicHash::hash(kPackage, QCryptographicHash::Sha256).toHex();

// An empty `url` or `sha` leaves its key out altogether instead of writing an empty text; that is
// how the rows without an address or a checksum are made. The values are pasted in without JSON
// escaping, so callers must not pass quotes or backslashes.
QByteArray dryRunFeed(const QString& version, const QString& url, const QString& sha) {
    QByteArray body = "{\"version\":\"" + version.toUtf8() + "\"";
    if (!url.isEmpty()) body += ",\"download_url\":\"" + url.toUtf8() + "\"";
    if (!sha.isEmpty()) body += ",\"sha256\":{\"mac\":\"" + sha.toUtf8() + "\"}";
    return body + "}";
}

struct Finished {
    int status = -1;
    QString output;
};

// One isolated run environment per test. The child process learns its folders and the feed's
// address only through env(), so a test sets the server's answers and `extra` first and calls
// zuvo() afterwards.
struct DryRun {
    QTemporaryDir home;
    LoopbackServer server;

    QString tmp() const { return home.filePath("tmp"); }

    DryRun() {
        // QTemporaryDir creates only the home folder itself. TMPDIR has to exist before the child
        // starts, and leftovers() would also report an empty list for a folder that is not there.
        QDir().mkpath(tmp());
        server.answers["/ZUVO-0.7.0.tar.xz"] = {200, kPackage};
    }

    QProcessEnvironment env() const {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // A fresh configuration folder keeps the settings of whoever runs the tests out of the
        // child, so no stored language can change the Romanian lines expected below.
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("ZUVO_LOG_FILE", home.filePath("ZUVO.log"));
        env.insert("TMPDIR", tmp());
        env.insert("ZUVO_UPDATE_URL", server.url("/feed.json"));
        // Inserted last, so a variable set by a test replaces one of the same name from above.
        env.insert(extra);
        return env;
    }

    // Runs `program args` while this thread's loop serves the feed.
    Finished run(const QString& program, const QStringList& args, int ms = 30000) {
        QProcess p;
        p.setProcessEnvironment(env());
        p.start(program, args);
        EXPECT_TRUE(p.waitForStarted());
        // waitForFinished() would block this thread's event loop, and the server that lives on it
        // could not answer the child. Spinning the loop lets both sides make progress.
        EXPECT_TRUE(spinUntil([&] { return p.state() == QProcess::NotRunning; }, ms)) << "still running";
        // The expectation above has already failed the test here. The child is still ended and
        // waited for, so that no running process outlives the QProcess object.
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
        }
        // Only standard output is returned. The channels are not merged, so messages on standard
        // error cannot disturb the exact comparison of the printed line.
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
    }

    Finished zuvo(int ms = 30000) { return run(ZUVO_BINARY, {"--update-dry-run"}, ms); }

    QProcessEnvironment extra;

    // Hidden entries are listed too, so an update folder cannot escape the check by its
    // attributes.
    QStringList leftovers() const { return QDir(tmp()).entryList({"zuvo-update-*"}, QDir::AllEntries | QDir::Hidden); }
};

} // namespace

TEST(UpdateDryRunProcess, PrintsOneLinePerKindOfFeed) {
    DryRun d;
    const QString pkg = d.server.url("/ZUVO-0.7.0.tar.xz");
    const struct {
        const char* name;
        LoopbackServer::Answer feed;
        int status;
        QString line;
    } rows[] = {
        {"up to date",
         {200, dryRunFeed("0.6.2", pkg, kSha)},
         0,
         "UPDATE-DRY-RUN OK la zi: manifest 0.6.2, instalat 0.6.2"},
        {"no package address",
         {200, dryRunFeed("0.7.0", {}, kSha)},
         1,
         "UPDATE-DRY-RUN FAIL manifest fără download_url.mac"},
        {"refused address",
         {200, dryRunFeed("0.7.0", "https://example.com/ZUVO.pkg", kSha)},
         1,
         "UPDATE-DRY-RUN FAIL REFUZAT: Adresa de descărcare nu e o sursă QRV acceptată."},
        {"package missing",
         {200, dryRunFeed("0.7.0", d.server.url("/gone.pkg"), kSha)},
         1,
         "UPDATE-DRY-RUN FAIL REFUZAT: Descărcarea a eșuat: HTTP 404"},
        {"no checksum",
         {200, dryRunFeed("0.7.0", pkg, {})},
         1,
         "UPDATE-DRY-RUN FAIL REFUZAT: Lipsește suma de control a pachetului; actualizarea a fost refuzată."},
        {"other checksum",
         {200, dryRunFeed("0.7.0", pkg, QString(64, 'e'))},
         1,
         "UPDATE-DRY-RUN FAIL REFUZAT: Pachetul descărcat nu corespunde sumei de control."},
        {"unreadable feed",
         {200, "<html></html>"},
         1,
         "UPDATE-DRY-RUN FAIL manifest: informațiile despre versiune sunt ilizibile"},
        {"HTTP error", {503, ""}, 1, "UPDATE-DRY-RUN FAIL manifest: HTTP 503"},
    };
    // The rows share one server and one home. The feed's answer is replaced and the recorded
    // requests are cleared before each run, so requests[0] below belongs to the current row.
    for (const auto& r : rows) {
        d.server.answers["/feed.json"] = r.feed;
        d.server.requests.clear();
        const Finished got = d.zuvo();
        // The whole output is compared, including its line end, so an extra line fails the row
        // just as a wrong one does.
        EXPECT_EQ(got.output, r.line + "\n") << r.name;
        EXPECT_EQ(got.status, r.status) << r.name;
        EXPECT_TRUE(d.leftovers().isEmpty()) << r.name;
        // Fatal on purpose: the next two checks index the first request, which must exist.
        ASSERT_FALSE(d.server.requests.empty()) << r.name;
        // The number in `t` varies between runs, so only its form is matched. Together with the
        // no-cache header it asks for a fresh copy of the feed.
        EXPECT_TRUE(QString(d.server.requests[0].line).contains(QRegularExpression("^GET /feed.json\\?t=\\d+ HTTP")));
        EXPECT_EQ(d.server.requests[0].headers["cache-control"], "no-cache") << r.name;
    }

    // The right checksum, but no signature: refused by the real check.
    d.server.answers["/feed.json"] = {200, dryRunFeed("0.7.0", pkg, kSha)};
    // The address and the checksum both pass this time, which takes the run on to the signature.
    // The server has no answer set for a .sig file.
    const Finished got = d.zuvo();
    EXPECT_EQ(got.output, "UPDATE-DRY-RUN FAIL REFUZAT: Pachetul nu e semnat.\n");
    EXPECT_EQ(got.status, 1);
    EXPECT_TRUE(d.leftovers().isEmpty());
}

// Another keyring changes where the keys come from, never which key must
// have signed: a sound package signed by a key of the test is refused with
// its fingerprint in the log.
TEST(UpdateDryRunProcess, AnotherKeyringCannotBringAnotherSigner) {
    DryRun d;
    const SigningKeys& keys = SigningKeys::shared();
    // Guards the premise of the test: if the test's key were the expected signing key, the refusal
    // below would prove nothing.
    ASSERT_NE(keys.maker, QString(zuvo::app::update::kSigningKey));
    PackageSpec spec;
    QDir().mkpath(d.home.filePath("pub"));
    // The signature is written beside the package under the same name plus .sig, and both are
    // served with that same pairing.
    const QString package = spec.writeInto(d.home.filePath("pub"));
    d.server.answers["/p.tar.xz"] = {200, fileBytes(package)};
    d.server.answers["/p.tar.xz.sig"] = {200, fileBytes(package + ".sig")};
    d.server.answers["/feed.json"] = {
        200, dryRunFeed("0.7.0", d.server.url("/p.tar.xz"), zuvo::app::testing::sha256Hex(fileBytes(package)))};
    // With this keyring the child can find the maker's public key, so the run gets past an unknown
    // key to the question of who signed.
    d.extra.insert("ZUVO_UPDATE_KEYRING", keys.makerKeyring);
    const Finished got = d.zuvo();
    // Differs from the text for an unsigned package: a signature was found here, but by a signer
    // who is not accepted.
    EXPECT_EQ(got.output, "UPDATE-DRY-RUN FAIL REFUZAT: Pachetul nu e semnat de QRV.\n");
    EXPECT_EQ(got.status, 1);
    EXPECT_TRUE(d.leftovers().isEmpty());
    EXPECT_TRUE(
        fileBytes(d.home.filePath("ZUVO.log")).contains("Pachet refuzat: wrongSigner(" + keys.maker.toUtf8() + ")"));
}

// The feed's own time-out: a server that never answers, about a minute.
TEST(UpdateDryRunProcess, ASilentServerEndsInTheFeedTimeOut) {
    DryRun d;
    d.server.answers["/feed.json"] = {200, "", true};
    // The limit must exceed the child's own time-out of about a minute. With the default of 30000
    // ms run() would kill the child first, and the output and status would not be its own.
    const Finished got = d.zuvo(100000);
    // Only the beginning is fixed, since the reason after it is the wording of the network error.
    EXPECT_TRUE(got.output.startsWith("UPDATE-DRY-RUN FAIL manifest: ")) << got.output.toStdString();
    EXPECT_EQ(got.status, 1);
}
