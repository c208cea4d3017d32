// OpenPGP keys made once per test program with gpg in a temporary home:
// the maker's key and someone else's, keyrings of their public halves, and
// detached signatures. The agent gpg starts there ends with the program.
#pragma once

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace zuvo::app::testing {

class SigningKeys {
public:
    static const SigningKeys& shared() {
        static const SigningKeys keys;
        return keys;
    }

    QString maker; // full fingerprints
    QString other;
    QString makerKeyring; // the maker's public key only
    QString bothKeyring;  // both public keys

    // Signs `file` into `signature` with `key`.
    bool sign(const QString& key, const QString& file, const QString& signature) const {
        return gpg({"--batch", "--yes", "--local-user", key, "--detach-sign", "--output", signature, file});
    }

    // The environment under which gpg finds these keys.
    QString home() const { return home_.path(); }

    ~SigningKeys() { QProcess::execute("gpgconf", {"--homedir", home_.path(), "--kill", "all"}); }

private:
    SigningKeys() {
        maker = makeKey("ZUVO test maker <maker@qrv.invalid>");
        other = makeKey("Someone else <other@example.invalid>");
        makerKeyring = exportKeys({maker}, "maker.gpg");
        bothKeyring = exportKeys({maker, other}, "both.gpg");
    }

    bool gpg(const QStringList& args, QByteArray* output = nullptr) const {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("GNUPGHOME", home_.path());
        p.setProcessEnvironment(env);
        p.start("gpg", args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return false;
        if (output) *output = p.readAllStandardOutput();
        return p.exitCode() == 0;
    }

    QString makeKey(const QString& user) const {
        gpg({"--batch", "--passphrase", "", "--quick-gen-key", user, "ed25519", "sign", "never"});
        QByteArray listing;
        gpg({"--batch", "--with-colons", "--fingerprint", user}, &listing);
        for (const QByteArray& line : listing.split('\n')) {
            if (line.startsWith("fpr:")) return QString::fromLatin1(line.split(':').value(9));
        }
        return {};
    }

    QString exportKeys(const QStringList& keys, const QString& name) const {
        QByteArray bytes;
        gpg(QStringList{"--batch", "--export"} + keys, &bytes);
        QFile file(home_.filePath(name));
        if (file.open(QIODevice::WriteOnly)) file.write(bytes);
        return file.fileName();
    }

    QTemporaryDir home_;
};

} // namespace zuvo::app::testing
