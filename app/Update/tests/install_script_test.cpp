// The install script: its text for one update, and the script itself run by
// bash with fake tools in a temporary root.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

#include "Update/install_script.h"
#include "Update/shell_quote.h"

using namespace zuvo::app;

TEST(InstallScript, QuotingRules) {
    EXPECT_EQ(shellQuote("/tmp/a b"), "'/tmp/a b'");
    EXPECT_EQ(shellQuote("it's"), "'it'\\''s'");
    EXPECT_EQ(shellQuote(""), "''");
    EXPECT_EQ(appleScriptEscape("a\\b\"c"), "a\\\\b\\\"c");
}

TEST(InstallScript, TextForOneUpdate) {
    const InstallScriptValues v{
        .logPath = "/tmp/zuvo-update-X/zuvo_update.log",
        .backupPath = "/home/ed/.local/share/ZUVO/Rollback/ZUVO-0.6.2.app",
        .packagePath = "/tmp/zuvo-update-X/ZUVO-0.7.0.pkg",
        .sha256 = QString(64, 'a'),
        .version = "0.7.0",
        .tempDir = "/tmp/zuvo-update-X",
        .stageName = "zuvo-install-X",
        .userId = 1000,
    };
    const QString expected = QString::fromUtf8(R"GOLD(#!/bin/bash
LOG='/tmp/zuvo-update-X/zuvo_update.log'
if [ -e "$LOG" ] || [ -L "$LOG" ]; then exit 1; fi
set -o noclobber
exec > "$LOG" 2>&1 || exit 1
set +o noclobber
APP='/Applications/ZUVO.app'
BACKUP='/home/ed/.local/share/ZUVO/Rollback/ZUVO-0.6.2.app'
STAGE='/private/tmp/zuvo-install-X'
sleep 2
mkdir -m 700 "$STAGE" || exit 1
'/usr/bin/ditto' '/tmp/zuvo-update-X/ZUVO-0.7.0.pkg' "$STAGE/ZUVO.pkg"
sum=$('/usr/bin/shasum' -a 256 "$STAGE/ZUVO.pkg" 2>/dev/null)
if [ "${sum%% *}" != 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa' ]; then
    echo "Copia pachetului nu corespunde sumei de control; nu instalez."
    rm -rf "$STAGE"
    exit 65
fi
echo "Copie de siguranta: $BACKUP"
mkdir -p "$(dirname "$BACKUP")"
if [ -d "$APP" ]; then rm -rf "$BACKUP"; '/usr/bin/ditto' "$APP" "$BACKUP"; fi
echo "Instalez actualizarea..."
'/usr/sbin/installer' -pkg "$STAGE/ZUVO.pkg" -target /
status=$?
rm -rf "$STAGE"
installed=$('/usr/libexec/PlistBuddy' -c "Print :CFBundleShortVersionString" "$APP/Contents/Info.plist" 2>/dev/null)
if [ $status -ne 0 ] || [ "$installed" != '0.7.0' ]; then
    echo "Instalare esuata (cod $status, versiune $installed); revin la copia de siguranta."
    if [ -d "$BACKUP" ]; then rm -rf "$APP"; '/usr/bin/ditto' "$BACKUP" "$APP"; fi
    '/usr/sbin/chown' -R '1000' "$(dirname "$BACKUP")" 2>/dev/null
    [ $status -eq 0 ] && status=70
    echo "Pornesc aplicatia restaurata..."
    '/bin/launchctl' asuser '1000' '/usr/bin/open' "$APP"
    exit $status
fi
'/usr/sbin/chown' -R '1000' "$(dirname "$BACKUP")" 2>/dev/null
rm -rf '/tmp/zuvo-update-X'
echo "Pornesc aplicatia actualizata..."
'/bin/launchctl' asuser '1000' '/usr/bin/open' "$APP"
)GOLD");
    EXPECT_EQ(InstallScript().text(v), expected);
}

namespace {

// A temporary root with fake tools: the installer writes the version named
// in FAKE_VERSION into the installed Info.plist (which the fake PlistBuddy
// prints) and exits with FAKE_STATUS; launchctl records its arguments.
struct Root {
    QTemporaryDir dir;
    QString bin() const { return dir.filePath("bin"); }
    QString app() const { return dir.filePath("Applications/ZUVO.app"); }
    QString temp() const { return dir.filePath("home/tmp/zuvo-update-T"); }
    QString backup() const { return dir.filePath("home/Rollback/ZUVO-0.6.2.app"); }
    QString pkg() const { return temp() + "/ZUVO-0.7.0.pkg"; }

    Root() {
        QDir().mkpath(bin());
        QDir().mkpath(dir.filePath("private/tmp"));
        QDir().mkpath(temp());
        tool("installer", R"(echo "$@" >> "$R/installer.args"
rm -rf "$R/Applications/ZUVO.app"; mkdir -p "$R/Applications/ZUVO.app/Contents"
printf '%s' "$FAKE_VERSION" > "$R/Applications/ZUVO.app/Contents/Info.plist"
exit "${FAKE_STATUS:-0}")");
        tool("PlistBuddy", R"(cat "$3")");
        tool("ditto", R"(cp -R "$1" "$2")");
        tool("launchctl", R"(echo "$@" >> "$R/launched")");
        tool("open", "exit 0");
        tool("chown", R"(echo "$@" >> "$R/chown.args")");
        tool("shasum", R"(sha256sum "$3")");
        tool("sleep", "exit 0"); // found first on PATH: no pause in tests
        write(app() + "/Contents/Info.plist", "0.6.2");
        write(pkg(), "the package");
    }

    void tool(const QString& name, const QString& body) {
        const QString path = bin() + "/" + name;
        write(path, "#!/bin/bash\nR=" + shellQuote(dir.path()) + "\n" + body + "\n");
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    }

    static void write(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static void write(const QString& path, const char* text) { write(path, QByteArray(text)); }
    static void write(const QString& path, const QString& text) { write(path, text.toUtf8()); }

    QString read(const QString& path) const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Writes the script for 0.7.0 over 0.6.2 and runs it; the exit status.
    int run(const QString& version, int status, const QString& sha256 = {}) {
        const QString b = bin() + "/";
        const InstallScript script(
            {b + "installer", b + "PlistBuddy", b + "ditto", b + "launchctl", b + "open", b + "chown", b + "shasum"},
            dir.path());
        const QString sum =
            sha256.isEmpty() ? QCryptographicHash::hash("the package", QCryptographicHash::Sha256).toHex() : sha256;
        const QString path = temp() + "/zuvo_update.sh";
        write(path, script.text({temp() + "/zuvo_update.log", backup(), pkg(), sum, "0.7.0", temp(), "zuvo-install-S",
                                 unsigned(getuid())}));
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", bin() + ":" + env.value("PATH"));
        env.insert("FAKE_VERSION", version);
        env.insert("FAKE_STATUS", QString::number(status));
        p.setProcessEnvironment(env);
        p.start("bash", {path});
        EXPECT_TRUE(p.waitForFinished(20000));
        return p.exitCode();
    }

    QString installedVersion() const { return read(app() + "/Contents/Info.plist"); }
};

} // namespace

TEST(InstallScript, SuccessInstallsTheCopyStartsTheAppAndRemovesItsFolder) {
    Root r;
    EXPECT_EQ(r.run("0.7.0", 0), 0);
    EXPECT_EQ(r.installedVersion(), "0.7.0");
    EXPECT_EQ(r.read(r.backup() + "/Contents/Info.plist"), "0.6.2");
    EXPECT_FALSE(QDir(r.temp()).exists());
    EXPECT_EQ(r.read(r.dir.filePath("installer.args")).trimmed(),
              "-pkg " + r.dir.filePath("private/tmp/zuvo-install-S/ZUVO.pkg") + " -target /");
    EXPECT_FALSE(QDir(r.dir.filePath("private/tmp/zuvo-install-S")).exists());
    EXPECT_EQ(r.read(r.dir.filePath("launched")).trimmed(),
              QString("asuser %1 %2/open %3").arg(getuid()).arg(r.bin(), r.app()));
}

TEST(InstallScript, FailuresRestoreTheCopyStartItAndKeepTheLog) {
    const struct {
        const char* name;
        QString version;
        int installerStatus;
        int exitStatus;
    } cases[] = {
        {"installer fails", "", 3, 3},
        {"other version installed", "0.6.2", 0, InstallScript::kVersionDiffers},
        {"0.7 for 0.7.0", "0.7", 0, InstallScript::kVersionDiffers},
    };
    for (const auto& c : cases) {
        Root r;
        EXPECT_EQ(r.run(c.version, c.installerStatus), c.exitStatus) << c.name;
        EXPECT_EQ(r.installedVersion(), "0.6.2") << c.name;
        EXPECT_TRUE(QFile::exists(r.backup() + "/Contents/Info.plist")) << c.name;
        const QString log = r.read(r.temp() + "/zuvo_update.log");
        EXPECT_TRUE(log.contains("Instalare esuata (cod " + QString::number(c.installerStatus))) << log.toStdString();
        EXPECT_TRUE(log.trimmed().endsWith("Pornesc aplicatia restaurata...")) << log.toStdString();
        EXPECT_FALSE(r.read(r.dir.filePath("launched")).isEmpty()) << c.name;
    }
}

TEST(InstallScript, RefusesAChangedPackageAndAnExistingLog) {
    {
        Root r;
        EXPECT_EQ(r.run("0.7.0", 0, QString(64, 'b')), InstallScript::kCopyDiffers);
        EXPECT_EQ(r.installedVersion(), "0.6.2");
        EXPECT_FALSE(QFile::exists(r.dir.filePath("installer.args")));
        EXPECT_TRUE(r.read(r.temp() + "/zuvo_update.log").contains("nu corespunde"));
        EXPECT_FALSE(QDir(r.dir.filePath("private/tmp/zuvo-install-S")).exists());
    }
    {
        Root r;
        const QString target = r.dir.filePath("elsewhere");
        ASSERT_TRUE(QFile::link(target, r.temp() + "/zuvo_update.log"));
        EXPECT_EQ(r.run("0.7.0", 0), 1);
        EXPECT_FALSE(QFile::exists(target));
        EXPECT_FALSE(QFile::exists(r.dir.filePath("installer.args")));
    }
}
