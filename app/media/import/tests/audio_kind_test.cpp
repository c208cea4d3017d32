// File kinds by name, the WAV check and working-copy names.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "media/import/audio_kind.h"

using namespace zuvo::app;

namespace {

// The kind ignores case while the extension keeps it, so "/m/TAKE.WAV" is a WAV whose extension
// reads "WAV". The dotted names are the edge cases: "a.b.aifc" splits at its last dot, ".wav" is a
// base without an extension, and "trailing." loses its dot and has an empty extension.
TEST(AudioKind, ByLowerCasedExtensionAfterTheLastDot) {
    struct Case {
        const char* path;
        AudioKind kind;
        const char* ext;
        const char* base;
    };
    const Case cases[] = {
        {"/m/Take 1.wav", AudioKind::Wav, "wav", "Take 1"}, {"/m/TAKE.WAV", AudioKind::Wav, "WAV", "TAKE"},
        {"/m/a.b.aifc", AudioKind::Aiff, "aifc", "a.b"},    {"/m/x.AIF", AudioKind::Aiff, "AIF", "x"},
        {"/m/x.aiff", AudioKind::Aiff, "aiff", "x"},        {"/m/song.mp3", AudioKind::Other, "mp3", "song"},
        {"/m/noext", AudioKind::Other, "", "noext"},        {"/m/.wav", AudioKind::Other, "", ".wav"},
        {"/m/trailing.", AudioKind::Other, "", "trailing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(audioKindOf(c.path), c.kind);
        EXPECT_EQ(fileExtension(c.path), c.ext);
        EXPECT_EQ(fileBase(c.path), c.base);
    }
}

// The explicit lengths keep the four zero bytes, which would otherwise end the literal after
// "RIFF". The helper's file closes when the lambda returns, so the bytes are written out before
// the check reads them.
TEST(AudioKind, WavCheckReadsTwelveBytes) {
    QTemporaryDir dir;
    const auto file = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dir.filePath(name);
    };
    EXPECT_TRUE(looksLikeWav(file("ok.wav", QByteArray("RIFF\0\0\0\0WAVE", 12))));
    EXPECT_FALSE(looksLikeWav(file("short.wav", QByteArray("RIFF\0\0\0\0WAV", 11))));
    EXPECT_FALSE(looksLikeWav(file("rf64.wav", QByteArray("RF64\0\0\0\0WAVE", 12))));
    EXPECT_FALSE(looksLikeWav(file("avi.wav", QByteArray("RIFF\0\0\0\0AVI ", 12))));
    EXPECT_FALSE(looksLikeWav(dir.filePath("absent.wav")));
}

// "/m/sub/../Take.aif" must give the same name as "/m/Take.aif", so the hash covers the cleaned
// path. Without a stamp the "|" is still hashed.
TEST(AudioKind, WorkingCopyNameFollowsPathAndStamp) {
    const QString name = workingCopyName("/m/sub/../Take.aif", QString("1200-1700000000"));
    const QByteArray digest = QCryptographicHash::hash("/m/Take.aif|1200-1700000000", QCryptographicHash::Sha256);
    EXPECT_EQ(name, QString::fromLatin1(digest.left(4).toHex()) + "_Take.wav");
    EXPECT_EQ(workingCopyName("/m/Take.aif", QString("1200-1700000000")), name);
    EXPECT_NE(workingCopyName("/m/Take.aif", QString("1200-1700000001")), name);
    const QByteArray none = QCryptographicHash::hash("/m/Take.aif|", QCryptographicHash::Sha256);
    EXPECT_EQ(workingCopyName("/m/Take.aif", std::nullopt), QString::fromLatin1(none.left(4).toHex()) + "_Take.wav");

    // A source name of 255 bytes: the copy's name and its partial name while
    // it is written fit a file name; two such sources keep apart.
    const QString a = "/m/" + QString(125, QChar(0x0219)) + "a.aif";
    // U+0219 takes two bytes in UTF-8, so 125 of them plus "b.aif" make 250 + 5 = 255 bytes.
    const QString b = "/m/" + QString(125, QChar(0x0219)) + "b.aif";
    const QString copy = workingCopyName(a, std::nullopt);
    // Eight hex digits and "_" fill the first nine places. The base is cut to 100 characters,
    // which drops the "a" or "b" at its end, so the hash alone tells the two copies apart.
    EXPECT_EQ(copy.mid(9), QString(100, QChar(0x0219)) + ".wav");
    EXPECT_LE(("." + copy + ".partial.wav").toUtf8().size(), 255);
    EXPECT_NE(workingCopyName(b, std::nullopt), copy);
}

} // namespace
