// The iXML track reader over hand-made files.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "checks/ixml_reader.h"
#include "checks/tests/riff_bytes.h"

using namespace zuvo::app::checks;
using namespace zuvo::app::checks::test;

namespace {

// A null argument leaves its element out of the track, which is how the cases build a track with
// no name. The fixed CHANNEL_INDEX of 9 matches no expected index, so a reader that took it for
// INTERLEAVE_INDEX would fail the table. Text goes in unescaped, so "&amp;" reaches the file as
// those five characters.
QByteArray track(const char* idx, const char* name, const char* function = nullptr) {
    QByteArray t = "<TRACK><CHANNEL_INDEX>9</CHANNEL_INDEX>";
    if (idx) t += QByteArray("<INTERLEAVE_INDEX>") + idx + "</INTERLEAVE_INDEX>";
    if (name) t += QByteArray("<NAME>") + name + "</NAME>";
    if (function) t += QByteArray("<FUNCTION>") + function + "</FUNCTION>";
    return t + "</TRACK>";
}

// TRACK_COUNT says 9 whatever is passed in, and no case holds nine tracks, so the expected lists
// follow the TRACK entries and not the declared count.
QByteArray ixml(const QByteArray& tracks) {
    return "<?xml version=\"1.0\"?><BWFXML><TRACK_LIST><TRACK_COUNT>9</TRACK_COUNT>" + tracks +
           "</TRACK_LIST></BWFXML>";
}

const QByteArray kFmt = chunk("fmt ", fmtBody(1, 2, 48000, 16));

} // namespace

TEST(IxmlReader, Table) {
    const QByteArray body = ixml(track("3", "Boom", "M") + track("1", "Lav 1") + track("2", "Lav 2", "SIDE"));
    // The body lists indices 3, 1, 2 and the reader must return 1, 2, 3. A track without FUNCTION,
    // such as "Lav 1", gets an empty one.
    const std::vector<IxTrack> ordered{{1, "Lav 1", ""}, {2, "Lav 2", "SIDE"}, {3, "Boom", "M"}};
    // In the bad-number case five tracks go in and only -4 comes out: " 1" starts with a space,
    // "2" has no name, "3x" has a trailing letter and the twenty nines overflow 64 bits. A leading
    // plus is accepted, so "+1" gives 1.
    const struct {
        const char* name;
        QByteArray bytes;
        std::vector<IxTrack> expect;
    } cases[] = {
        {"sorted by index", riff(kFmt + chunk("iXML", body) + chunk("data", QByteArray(8, 0))), ordered},
        {"after an odd chunk and its pad byte", riff(chunk("bext", "odd") + chunk("iXML", body)), ordered},
        {"size past the end of the file", riff(kFmt) + "iXML" + le(100000, 4) + body, ordered},
        {"leading space, no name, bad number dropped",
         riff(chunk("iXML", ixml(track(" 1", "A") + track("2", nullptr) + track("3x", "C") + track("-4", "D") +
                                 track("99999999999999999999", "E")))),
         {{-4, "D", ""}}},
        {"equal indices keep file order",
         riff(chunk("iXML", ixml(track("2", "B") + track("1", "A") + track("2", "C")))),
         {{1, "A", ""}, {2, "B", ""}, {2, "C", ""}}},
        {"name as written, UTF-8",
         riff(chunk("iXML", ixml(track("+1", " Voce ă &amp; ")))),
         {{1, " Voce ă &amp; ", ""}}},
        {"no TRACK entries", riff(kFmt + chunk("iXML", "<BWFXML/>")), {}},
        {"no iXML chunk", riff(kFmt + chunk("data", QByteArray(8, 0))), {}},
        {"identifier is case-sensitive", riff(chunk("IXML", body)), {}},
        {"not a WAV file", "hello, this is only text and no RIFF at all", {}},
        {"closing tag before opening tag",
         riff(chunk("iXML", "<TRACK></NAME><INTERLEAVE_INDEX>1</INTERLEAVE_INDEX><NAME>x")),
         {}},
    };
    QTemporaryDir dir;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter gives each case a file of its own, so no case reads bytes left by the one
        // before.
        const QString path = dir.filePath(QString::number(n++) + ".wav");
        writeFile(path, c.bytes);
        EXPECT_EQ(ixmlTracks(path), c.expect);
    }
    // A file that does not exist gives an empty list, the same answer as a file without tracks.
    EXPECT_TRUE(ixmlTracks(dir.filePath("absent.wav")).empty());
}
