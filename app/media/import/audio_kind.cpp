#include "media/import/audio_kind.h"

#include <string_view>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "base/riff.h"
#include "shell/core/text_format.h"

namespace zuvo::app {

namespace {
constexpr qsizetype kMaxBaseBytes = 200;
} // namespace

QString fileExtension(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf('.');
    return dot > 0 ? name.mid(dot + 1) : QString();
}

QString fileBase(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf('.');
    return dot > 0 ? name.left(dot) : name;
}

AudioKind audioKindOf(const QString& path) {
    const QString ext = fileExtension(path).toLower();
    if (ext == "wav") return AudioKind::Wav;
    if (ext == "aif" || ext == "aiff" || ext == "aifc") return AudioKind::Aiff;
    return AudioKind::Other;
}

bool looksLikeWav(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(12);
    return riff::Reader(std::string_view(head.constData(), head.size())).isWave();
}

bool undecodableName(const QString& path) {
    return path.contains(QChar::ReplacementCharacter) && !QFileInfo(path).exists() && !QFileInfo(path).isSymLink();
}

QString workingCopyName(const QString& source, const std::optional<QString>& stamp) {
    const QString key = QDir::cleanPath(QFileInfo(source).absoluteFilePath()) + "|" + stamp.value_or(QString());
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
    // The base is cut so that the name, and its partial name while it is
    // written (".<name>.partial.wav"), fit the file system's 255 bytes; the
    // digest of the whole path keeps the names of long sources apart.
    return QString::fromLatin1(digest.left(4).toHex()) + "_" + utf8Prefix(fileBase(source), kMaxBaseBytes) + ".wav";
}

} // namespace zuvo::app
