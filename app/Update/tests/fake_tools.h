// Fake pkgutil and codesign for the verification tests, and small package
// trees: an application folder with its Info.plist and a hand-made Mach-O
// executable.
#pragma once

#include <QDir>
#include <QFile>

#include <plist/plist.h>

#include <functional>
#include <map>

#include "Update/system_tools.h"
#include "Update/tests/macho_bytes.h"
#include "Update/update_constants.h"

namespace zuvo::app::fakes {

// The caller fills %1, the text in brackets after the installer's name, so one template serves
// both accepted and refused signers.
inline const QString kSignedBy =
    QStringLiteral("Package \"ZUVO.pkg\":\n   Status: signed by a developer certificate issued by Apple for "
                   "distribution\n   Certificate Chain:\n    1. Developer ID Installer: QRV SRL (%1)\n");

// Creates the folders on the way and replaces an existing file. A failure to open is silent, so it
// shows only later, when the code under test does not find the file.
inline void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

// A property list of text values, XML or binary.
inline QByteArray plistBytes(const std::map<QString, QString>& values, bool binary) {
    // The dictionary takes ownership of each value set in it, so the single plist_free() below
    // releases them all.
    plist_t dict = plist_new_dict();
    for (const auto& [k, v] : values)
        plist_dict_set_item(dict, k.toUtf8().constData(), plist_new_string(v.toUtf8().constData()));
    char* out = nullptr;
    uint32_t length = 0;
    if (binary) plist_to_bin(dict, &out, &length);
    else plist_to_xml(dict, &out, &length);
    // QByteArray copies the text here. That must happen before the library's buffer is released,
    // and each output format has its own function for that.
    QByteArray bytes(out, qsizetype(length));
    if (binary) plist_to_bin_free(out);
    else plist_to_xml_free(out);
    plist_free(dict);
    return bytes;
}

// The defaults describe a complete application for two processors; a test changes just the field
// it is about. An empty `bundleId` or `version` leaves the key out of the property list rather
// than storing an empty text.
struct AppTree {
    QString where = QStringLiteral("Payload/Applications");
    std::optional<QString> bundleId = QString::fromLatin1(update::kBundleId);
    std::optional<QString> version = QStringLiteral("0.7.0");
    bool binaryPlist = false;
    bool plistReadable = true;
    QByteArray executable = macho::fat({macho::kX86_64, macho::kArm64}, false);

    void writeInto(const QString& root) const {
        const QString app = QDir(root).filePath(where + QStringLiteral("/ZUVO.app"));
        // Always present and equal to the file name written under MacOS below, so the executable
        // can be found through the property list.
        std::map<QString, QString> values{{QStringLiteral("CFBundleExecutable"), QStringLiteral("ZUVO")}};
        if (bundleId) values[QStringLiteral("CFBundleIdentifier")] = *bundleId;
        if (version) values[QStringLiteral("CFBundleShortVersionString")] = *version;
        // With `plistReadable` off, the file exists but cannot be parsed, and the other property
        // list fields no longer have any effect.
        writeFile(app + QStringLiteral("/Contents/Info.plist"),
                  plistReadable ? plistBytes(values, binaryPlist) : QByteArray("not a plist"));
        writeFile(app + QStringLiteral("/Contents/MacOS/ZUVO"), executable);
    }
};

// Each call is recorded before it is answered, so `calls` shows the order of the steps even when
// one of them fails.
class FakePkgutil final : public Pkgutil {
public:
    QString signatureOutput;
    bool cannotStart = false;
    int expandStatus = 0;
    // Plays the part of unpacking: a test fills the given folder here, for instance with
    // AppTree::writeInto().
    std::function<void(const QString& dir)> expand;
    QStringList calls;

    ToolRun checkSignature(const QString& pkg) override {
        calls << QStringLiteral("--check-signature ") + pkg;
        if (cannotStart) throw ToolStartError(QStringLiteral("/usr/sbin/pkgutil: No such file or directory"));
        // The status is 1 whatever the text says, so a verdict reached with this fake has to come
        // from the output.
        return {1, signatureOutput};
    }
    ToolRun expandFull(const QString& pkg, const QString& dir) override {
        calls << QStringLiteral("--expand-full ") + pkg + QLatin1Char(' ') + dir;
        // The folder is made even when `expandStatus` reports a failure, as with a tool that stops
        // halfway.
        QDir().mkpath(dir);
        if (expand) expand(dir);
        return {expandStatus, QString()};
    }
};

// Accepts everything by default, with status 0. The requirement is recorded ahead of the path, so
// a test can check what was demanded of the signature.
class FakeCodesign final : public Codesign {
public:
    int status = 0;
    QString output;
    QStringList calls;

    ToolRun verify(const QString& requirement, const QString& app) override {
        calls << requirement + QLatin1Char(' ') + app;
        return {status, output};
    }
};

} // namespace zuvo::app::fakes
