// The render modes and the transport check as processes of the real ZUVO,
// each in fresh folders, with the engine built in this tree.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "base/app_version.h"
#include "checks/tests/mode_run.h"
#include "shell/theme/theme.h"

namespace {

using zuvo::app::Direction;
using zuvo::app::checks::test::ModeRun;

// Index 0 is dark and 1 is light, which is why the tests pass `i == 0` or `scheme == 0` as the
// palette's dark flag.
const char* const kSchemes[] = {"inchis", "deschis"};

// Keeps a copy of an image beside the build's other artefacts.
void keep(const QString& file, const QString& sub) {
    const QString dir = QStringLiteral(ZUVO_CHECKS_ARTEFACTS "/") + sub;
    QDir().mkpath(dir);
    // QFile::copy does not overwrite, so without this the copy from an earlier run would stay.
    QFile::remove(dir + QLatin1Char('/') + QFileInfo(file).fileName());
    QFile::copy(file, dir + QLatin1Char('/') + QFileInfo(file).fileName());
}

// Runs the mode as its own process with no Qt platform named in the environment, so the program
// has to get by without being told which one to use. The output must be the one line, with the
// folder printed exactly as it was given, trailing slash included.
TEST(RenderModes, SegmentedSheetsWithoutADisplay) {
    ModeRun r;
    r.env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const QString folder = r.path(QStringLiteral("s/deeper")) + QLatin1Char('/'); // made, and doubled slashes
    const auto [lines, status] = r.zuvo({QStringLiteral("--render-segmented"), folder});
    EXPECT_EQ(lines, QStringList{QStringLiteral("stări segment scrise în ") + folder});
    EXPECT_EQ(status, 0);
    // The list is compared whole, so a missing file fails and so does an extra one. It is sorted
    // by name, which puts cabina before console although the sheets are drawn in the other order.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
              (QStringList{"segment_cabina_deschis.png", "segment_cabina_inchis.png", "segment_console_deschis.png",
                           "segment_console_inchis.png"}));
    for (const Direction direction : zuvo::app::kAllDirections) {
        QImage pair[2];
        for (int i = 0; i < 2; ++i) {
            const QString file = folder + QStringLiteral("/segment_") + rawValue(direction) + QLatin1Char('_') +
                                 QLatin1String(kSchemes[i]) + QStringLiteral(".png");
            SCOPED_TRACE(file.toStdString());
            pair[i] = QImage(file);
            ASSERT_FALSE(pair[i].isNull());
            // 4 switches x 2 pixels per point x 100 points: the sheet must be wider than 800
            // pixels. The height below works the same way, 3 rows x 2 x 26 = 156 pixels.
            EXPECT_GT(pair[i].width(), 4 * 2 * 100) << "four switches and a code, twice the size";
            EXPECT_GT(pair[i].height(), 3 * 2 * 26);
            // Pixel (4, 4) is point (2, 2) at ratio 2, well inside the padding, where only the
            // background is painted.
            EXPECT_EQ(pair[i].pixelColor(4, 4), zuvo::app::palette(direction, i == 0).bg);
            keep(file, QStringLiteral("segmented"));
        }
        // Equal sizes mean that the difference checked next comes from the pixels; images of
        // different sizes would compare unequal anyway.
        EXPECT_EQ(pair[0].size(), pair[1].size());
        EXPECT_NE(pair[0], pair[1]) << "dark and light differ";
    }
}

// The position in this list is the language index used by conceptFile and by the image order of
// checkConcepts.
const char* const kLangs[] = {"ro", "en", "es"};

// Spells the name without calling conceptFileName, so the files on disk are checked against a
// second spelling. A folder ending in "/" gives a doubled slash, which does not change the file
// name taken from the path.
QString conceptFile(const QString& folder, Direction direction, int scheme, int lang) {
    return folder + QStringLiteral("/zuvo_") + rawValue(direction) + QLatin1Char('_') +
           QLatin1String(kSchemes[scheme]) + QLatin1Char('_') + QLatin1String(kLangs[lang]) + QStringLiteral(".png");
}

// Pixels near `colour` (each channel within 24) in a rectangle given in
// window points.
int nearPixels(const QImage& image, const QRect& points, const QColor& colour) {
    // The images hold two pixels per window point, so the coordinates are doubled. QRect::bottom()
    // is top + height - 1: for the dialogue lane, 75 points high from 95, the rows run from 190 to
    // 338.
    int n = 0;
    for (int y = points.top() * 2; y <= points.bottom() * 2; ++y)
        for (int x = points.left() * 2; x <= points.right() * 2; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= 24 && std::abs(c.green() - colour.green()) <= 24 &&
                std::abs(c.blue() - colour.blue()) <= 24)
                ++n;
        }
    return n;
}

// The twelve images: their names, size, background, and dark against light.
// Gives them as [style][scheme][language].
std::vector<QImage> checkConcepts(const QString& folder, const QString& keepAs) {
    // Filled in loop order, so an image sits at style * 6 + scheme * 3 + lang. The second style,
    // light, in "es" is 6 + 3 + 2 = 11. Callers index the result by this rule, so the nesting of
    // the loops must stay as it is.
    std::vector<QImage> images;
    QStringList names;
    for (const Direction direction : zuvo::app::kAllDirections)
        for (int scheme = 0; scheme < 2; ++scheme)
            for (int lang = 0; lang < 3; ++lang) {
                const QString file = conceptFile(folder, direction, scheme, lang);
                names << QFileInfo(file).fileName();
                SCOPED_TRACE(file.toStdString());
                QImage image(file);
                EXPECT_EQ(image.size(), QSize(2360, 1400));
                // The failure is already recorded above. An image of the expected size takes the
                // place of a missing or wrong one, so that the pixel reads here and in the callers
                // stay in range and the result still has its twelve entries.
                if (image.size() != QSize(2360, 1400)) image = QImage(2360, 1400, QImage::Format_ARGB32);
                // Below the track headers the window's background shows.
                EXPECT_EQ(image.pixelColor(2 * 150, 2 * 500), zuvo::app::palette(direction, scheme == 0).bg);
                // Reached even when a check above failed, since EXPECT does not stop the function;
                // the kept copy then shows what went wrong.
                keep(file, keepAs);
                images.push_back(image);
            }
    // The names were collected style by style, while the folder listing is sorted by name.
    // Comparing the full lists also catches files that should not be there.
    names.sort();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), names);
    // Dark and light of the same style and language lie three apart: for style 1 and language 0,
    // images 6 and 9.
    for (int style = 0; style < 2; ++style)
        for (int lang = 0; lang < 3; ++lang)
            EXPECT_NE(images[style * 6 + lang], images[style * 6 + 3 + lang]) << "dark and light differ";
    return images;
}

// Sets neither ZUVO_FIXTURES nor ZUVO_VIDEO, and the full set of images is still expected with
// status 0.
TEST(RenderModes, ConceptImagesOfTheEmptyWindowWithoutADisplay) {
    ModeRun r;
    r.env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const QString folder = r.path(QStringLiteral("c/empty"));
    const auto [lines, status] = r.zuvo({QStringLiteral("--render-concepts"), folder});
    EXPECT_EQ(lines, QStringList{QStringLiteral("concepte scrise în ") + folder});
    EXPECT_EQ(status, 0);
    const std::vector<QImage> images = checkConcepts(folder, QStringLiteral("concepts-empty"));
    // Stops the test here if the count is off, because the next line indexes the vector.
    ASSERT_EQ(images.size(), 12u);
    // Images 0 and 1 share style and scheme and differ only in language, "ro" against "en".
    EXPECT_NE(images[0], images[1]) << "the languages differ";
}

// The inputs are made first by a separate program, and its failure ends the test, since the images
// would have nothing to show. The lane's colour is then looked for in each style and scheme.
TEST(RenderModes, ConceptImagesOfTheDemoProject) {
    ModeRun r;
    // The space in the folder name means that the fixture paths must get through the environment
    // and the engine unsplit.
    const QString fixtures = r.path(QStringLiteral("demo inputs"));
    ASSERT_EQ(r.run(QStringLiteral(ZUVO_DEMO_INPUTS), {fixtures}, 120000).second, 0);
    // Has to be set before r.zuvo starts the process, which reads it from its environment.
    r.env.insert(QStringLiteral("ZUVO_FIXTURES"), fixtures);
    const QString folder = r.path(QStringLiteral("c/demo/"));
    const auto [lines, status] = r.zuvo({QStringLiteral("--render-concepts"), folder}, 300000);
    EXPECT_EQ(lines, QStringList{QStringLiteral("concepte scrise în ") + folder});
    EXPECT_EQ(status, 0);
    const std::vector<QImage> images = checkConcepts(folder, QStringLiteral("concepts-demo"));
    ASSERT_EQ(images.size(), 12u);
    // The dialogue lane (the first row of the timeline) holds its role's
    // colour: the clip body in the console style, the waveform in cabina.
    const QRect dialogueLane(280, 95, 400, 75);
    for (int style = 0; style < 2; ++style)
        for (int scheme = 0; scheme < 2; ++scheme) {
            const zuvo::app::Palette p = zuvo::app::palette(zuvo::app::kAllDirections[style], scheme == 0);
            // Looks at the "ro" image of each style and scheme, indices 0, 3, 6 and 9. The
            // threshold of 2000 is under 2% of the 799 x 149 pixels scanned, so a thin waveform
            // can pass as well as a filled clip.
            const int n = nearPixels(images[style * 6 + scheme * 3], dialogueLane, p.dialogue);
            EXPECT_GT(n, 2000) << "style " << style << " scheme " << scheme;
        }
}

// Strongly coloured pixels (channels spread by more than 100) in a
// rectangle given in window points.
int colourfulPixels(const QImage& image, const QRect& points) {
    // Greys have a spread of 0 and do not count, whatever their brightness. A pixel of (200, 60,
    // 60) has a spread of 140 and counts; (120, 100, 90) has 30 and does not.
    int n = 0;
    for (int y = points.top() * 2; y <= points.bottom() * 2; ++y)
        for (int x = points.left() * 2; x <= points.right() * 2; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 100) ++n;
        }
    return n;
}

// Makes a four-second test pattern with ffmpeg and expects its still in all twelve images. The
// rectangle searched covers 639 x 339 = 216621 pixels, so more than 80000 colourful ones means
// over a third of it, far beyond what a few tinted controls would give.
TEST(RenderModes, ConceptImagesWithAReferenceVideo) {
    ModeRun r;
    const QString video = r.path(QStringLiteral("bars.mp4"));
    // A non-zero status skips the test instead of failing it, so a machine without the encoder
    // does not report an error.
    if (r.run(QStringLiteral("ffmpeg"),
              {"-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=25:duration=4", "-c:v", "libx264",
               "-preset", "ultrafast", "-pix_fmt", "yuv420p", video},
              120000)
            .second != 0)
        GTEST_SKIP() << "ffmpeg with libx264 is missing";
    r.env.insert(QStringLiteral("ZUVO_VIDEO"), video);
    r.env.insert(QStringLiteral("ZUVO_VIDEO_OFFSET"), QStringLiteral("-4800"));
    const QString folder = r.path(QStringLiteral("c/video"));
    const auto [lines, status] = r.zuvo({QStringLiteral("--render-concepts"), folder}, 120000);
    EXPECT_EQ(lines, QStringList{QStringLiteral("concepte scrise în ") + folder});
    EXPECT_EQ(status, 0);
    const std::vector<QImage> images = checkConcepts(folder, QStringLiteral("concepts-video"));
    ASSERT_EQ(images.size(), 12u);
    // The still of the colour bars fills the dock at the top of the inspector.
    for (const QImage& image : images) EXPECT_GT(colourfulPixels(image, QRect(850, 90, 320, 170)), 80000);
}

// The transport check under Xvfb when xvfb-run is there, else offscreen.
std::pair<QStringList, int> transportCheck(ModeRun& r, const QString& wav, const QString& out) {
    r.env.insert(QStringLiteral("ZUVO_TRANSPORT"), QStringLiteral("1"));
    const QStringList args{QStringLiteral("--multich-check"), wav, out};
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    // findExecutable gives an empty text when the program is not on the path; the environment's
    // platform setting then stays in force.
    if (xvfb.isEmpty()) return r.zuvo(args, 400000);
    // With the variable gone, Qt can choose the display that xvfb-run provides. The option -a
    // makes xvfb-run look for a free display number, so runs side by side do not collide.
    r.env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return r.run(xvfb, QStringList{QStringLiteral("-a"), QStringLiteral(ZUVO_BINARY)} + args, 400000);
}

// A missing file or invalid JSON gives an empty object, which then fails the comparison with the
// expected report.
QJsonObject readJson(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Writes four seconds of a 440 Hz tone, stereo, 16-bit at 48 kHz. Unlike the ffmpeg case, the
// callers assert the result, so a missing sox fails the test.
bool makeTone(ModeRun& r, const QString& wav) {
    return r.run(QStringLiteral("sox"),
                 {"-n", "-r", "48000", "-c", "2", "-b", "16", wav, "synth", "4", "sine", "440", "vol", "0.3"}, 60000)
               .second == 0;
}

// Runs the whole check in a process of its own and compares the complete report. A session file
// planted beforehand must come out of the run byte for byte the same.
TEST(TransportCheck, EveryExpectationHoldsAndTheEditorsSessionIsLeftAlone) {
    ModeRun r;
    const QString wav = r.path(QStringLiteral("a.wav"));
    ASSERT_TRUE(makeTone(r, wav));
    // The editor's own support folder, with a session in it.
    r.env.remove(QStringLiteral("ZUVO_SUPPORT_DIR"));
    const QString support = r.path(QStringLiteral("data/ZUVO"));
    ASSERT_TRUE(QDir().mkpath(support));
    const QByteArray session = R"({"format":"zuvo.project/1","tracks":[]})";
    QFile editors(support + QStringLiteral("/session.zuvo"));
    ASSERT_TRUE(editors.open(QIODevice::WriteOnly));
    editors.write(session);
    // Closing flushes the session to disk before the other process starts.
    editors.close();

    const QString out = r.path(QStringLiteral("r.json"));
    const auto [lines, status] = transportCheck(r, wav, out);
    EXPECT_EQ(lines, QStringList{QStringLiteral("MULTICH CHECK OK")});
    EXPECT_EQ(status, 0);
    // Compared as a whole object: a key added to the report, or one left out, fails the test as
    // much as a wrong value. A new observation in the check therefore needs an entry here.
    QJsonObject expected = QJsonDocument::fromJson(R"({
        "după_spațiu_în_timpul_randării": {"playPending": true, "playing": false},
        "după_randare": {"playPending": false, "playing": true},
        "câmp_în_editare": true,
        "spațiu_în_câmp_consumat_de_transport": false,
        "editare_încheiată_după_clic_pe_buton": true,
        "spațiu_după_clic_consumat_de_transport": true,
        "redare_după": {"înainte": false, "după": true},
        "editare_încheiată_după_Return": true,
        "spațiu_în_fereastră_neînregistrată_trece_neconsumat": true,
        "spațiu_în_dialog_Open_rămâne_dialogului": true,
        "eșecuri": []})")
                               .object();
    // Added from the constant, so a new version number does not need a change to the text above.
    expected["versiune"] = zuvo::app::kZuvoVersion;
    EXPECT_EQ(readJson(out), expected) << QJsonDocument(readJson(out)).toJson().toStdString();

    ASSERT_TRUE(editors.open(QIODevice::ReadOnly));
    EXPECT_EQ(editors.readAll(), session) << "the editor's session is never replaced";
    // Nothing else may have been written beside the session.
    EXPECT_EQ(QDir(support).entryList(QDir::Files), QStringList{"session.zuvo"});
}

// The counterpart of the test above: ZUVO_SUPPORT_DIR is left as the run has it, and the session
// is expected in the run's "support" folder.
TEST(TransportCheck, AGivenSupportFolderTakesTheSession) {
    ModeRun r;
    const QString wav = r.path(QStringLiteral("a.wav"));
    ASSERT_TRUE(makeTone(r, wav));
    const QString out = r.path(QStringLiteral("r.json"));
    const auto [lines, status] = transportCheck(r, wav, out);
    EXPECT_EQ(lines, QStringList{QStringLiteral("MULTICH CHECK OK")});
    EXPECT_EQ(status, 0);
    QFile session(r.path(QStringLiteral("support/session.zuvo")));
    ASSERT_TRUE(session.open(QIODevice::ReadOnly));
    // The name of the imported file shows that the saved session is the check's own project.
    EXPECT_TRUE(session.readAll().contains("a.wav"));
}

} // namespace
