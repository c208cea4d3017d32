// The desktop's opener decides, not the application it runs: an opener
// that refuses at once is a refusal, one that ends well or still runs after
// the decision's time has opened the file, and how it ends later tells
// nothing more. Stand-ins for "xdg-open" on PATH play each part.
#include "shell/desktop_opener.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <vector>

using namespace zuvo::app;

namespace {

struct Opener : ::testing::Test {
    QTemporaryDir dir;
    QByteArray oldPath = qgetenv("PATH");

    void TearDown() override { qputenv("PATH", oldPath); }
    // "xdg-open" with `body` as its script, first on PATH.
    void onPath(const QByteArray& body) {
        const QString bin = dir.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        QFile opener(bin + "/xdg-open");
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\n" + body + "\n");
        opener.close();
        opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("PATH", QFile::encodeName(bin) + ":" + oldPath);
    }
    QString flag(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

} // namespace

TEST_F(Opener, TheOpenersDecisionCountsNotTheApplicationsEnd) {
    const QByteArray released = QFile::encodeName(flag("released"));
    const QByteArray ended = QFile::encodeName(flag("ended"));
    // Runs the document's application in the foreground: until the editor
    // closes it ("released"), which then ends with 3.
    const QByteArray viewer = "while [ ! -e '" + released + "' ]; do sleep 0.02; done\ntouch '" + ended + "'\nexit 3";
    const struct {
        const char* what;
        QByteArray script;   // none: no opener on PATH
        int decisionMs;      // the decision's time
        const char* failure; // how the refusal starts; none: opened
        bool runsOn = false; // decided while the opener runs
    } cases[] = {
        // A decision that comes from the end: the time is never reached.
        {"no application for the type", "exit 3", 60000, "xdg-open s-a încheiat cu codul 3"},
        {"opened and ended", "exit 0", 60000, nullptr},
        {"no opener to start", {}, 60000, "xdg-open nu a pornit"},
        {"the application in the foreground", viewer, 100, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.script.isNull()) qputenv("PATH", QFile::encodeName(dir.filePath(QStringLiteral("nothing"))));
        else onPath(c.script);
        DesktopOpener opener(nullptr, c.decisionMs);
        std::vector<std::optional<QString>> calls;
        opener.open(dir.filePath(QStringLiteral("Manual.pdf")),
                    [&](std::optional<QString> failure) { calls.push_back(std::move(failure)); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return !calls.empty(); }, 10000)) << "no decision";
        ASSERT_EQ(calls.size(), 1u);
        const QString told = calls[0].value_or(QStringLiteral("(opened)"));
        if (c.failure) EXPECT_TRUE(told.startsWith(QString::fromUtf8(c.failure))) << told.toStdString();
        else EXPECT_EQ(calls[0], std::nullopt) << told.toStdString();
        if (!c.runsOn) continue;
        EXPECT_FALSE(QFile::exists(flag("ended"))) << "decided only once it ended";
        // The editor closes the application; its status reaches no one.
        QFile(flag("released")).open(QIODevice::WriteOnly);
        ASSERT_TRUE(QTest::qWaitFor([&] { return opener.findChildren<QProcess*>().isEmpty(); }, 10000));
        EXPECT_TRUE(QFile::exists(flag("ended")));
        EXPECT_EQ(calls.size(), 1u);
    }
}
