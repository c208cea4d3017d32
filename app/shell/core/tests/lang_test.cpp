/*
 * Checks the application's texts against two generated lists, the given catalogue and the keys
 * added to it. The first tests tie the key enumeration, the text tables and these lists together,
 * so that each key has one row in one table and texts in all languages. Later ones follow an
 * engine failure from its written token, with an optional cause, to the sentence shown for it. The
 * last one covers the language setting and its fallback to Romanian. The tests share only constant
 * tables and helpers, so they can run in any order.
 */
#include "shell/core/lang.h"
#include "shell/core/settings.h"
#include "shell/core/text_format.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>
#include <set>

using namespace zuvo::app;

namespace {

// One key of the given catalogue with the table it belongs to and its texts. The expected values
// of several tests come from these rows and not from the tables under test.
struct CatalogueRow {
    const char* key;
    const char* table;
    const char16_t* ro; // empty where only English is given
    const char16_t* en;
    const char16_t* es;
};
// The order of the rows matters: it must follow the declaration order of K, which the Keys test
// checks.
const CatalogueRow kCatalogue[] = {
#include "catalogue_texts.inc"
};

// The keys the application adds to the catalogue.
struct AddedRow {
    // No texts are listed for an added key; it is checked for having texts, placeholders and a
    // table, but not for its wording.
    const char* key;
    const char* table;
};
const AddedRow kAdded[] = {
#include "added_keys.inc"
};

// An unknown key yields a static row of empty strings, so the reference stays valid and the
// caller's comparison fails on the text instead of reading a null pointer.
const CatalogueRow& catalogueRow(const std::string& key) {
    for (const CatalogueRow& row : kCatalogue)
        if (key == row.key) return row;
    static const CatalogueRow none{"", "", u"", u"", u""};
    return none;
}

// The table each key belongs to, from the catalogue or the added keys.
const char* tableOf(K key) {
    // The enumerator is turned into its raw name because the lists hold names. A key in neither
    // list gives an empty table name, which matches no table and so fails the check in the Keys
    // test.
    const QString name = rawValue(key);
    for (const CatalogueRow& row : kCatalogue)
        if (name == QLatin1String(row.key)) return row.table;
    for (const AddedRow& row : kAdded)
        if (name == QLatin1String(row.key)) return row.table;
    return "";
}

// The text must end in a zero: no length is passed.
QString q(const char16_t* text) { return QString::fromUtf16(text); }
// GoogleTest messages go through a standard stream, which takes a std::string but not a QString.
std::string s(const QString& text) { return text.toStdString(); }

// Texts that name a desktop facility are worded for Linux; each differs from
// the catalogue by these replacements only.
const std::map<std::string, std::vector<std::pair<QString, QString>>> kPlatformWorded{
    {"scNote", {{QStringLiteral("⌘"), QStringLiteral("Ctrl")}}},
    {"showLog", {{QStringLiteral("in Finder"), QStringLiteral("in the file manager")}}},
    {"videoNotPlayable",
     {{QStringLiteral("macOS cannot"), QStringLiteral("The system cannot")},
      {QStringLiteral("macOS nu poate"), QStringLiteral("Sistemul nu poate")},
      {QStringLiteral("macOS no puede"), QStringLiteral("El sistema no puede")}}},
};

// The text expected on Linux for a catalogue text. All pairs of a key are tried on every language,
// and one whose words do not occur changes nothing, so the three pairs of videoNotPlayable serve
// one language each. Keys outside the map come back unchanged.
QString worded(const std::string& key, QString text) {
    const auto it = kPlatformWorded.find(key);
    if (it != kPlatformWorded.end())
        for (const auto& [from, to] : it->second) text.replace(from, to);
    return text;
}

// Finds the placeholders in the order they stand in, such as "%d", "%@", "%.1f", "%+.1f" or "{p}".
// As the lists are compared whole, a translation must keep the same placeholders in the same
// order. Widths such as "%5d" are not matched.
QStringList placeholders(const QString& text) {
    static const QRegularExpression re(QStringLiteral(R"(%[+]?(?:\.\d)?[df@]|\{[a-z]\})"));
    QStringList found;
    for (auto it = re.globalMatch(text); it.hasNext();) found << it.next().captured(0);
    return found;
}

TEST(Keys, DeclarationOrderNamesAndTables) {
    // The catalogue's keys in its order, the added ones among them.
    ASSERT_EQ(std::size(kCatalogue), size_t(355));
    // The sum leaves no room for a key that is in neither list, given that no name is listed
    // twice; the loops below see to that.
    ASSERT_EQ(size_t(kKeyCount), std::size(kCatalogue) + std::size(kAdded));
    int previous = -1;
    for (const CatalogueRow& row : kCatalogue) {
        const std::optional<K> key = keyFromRaw(QString::fromLatin1(row.key));
        ASSERT_TRUE(key) << row.key;
        // Only a strict rise is asked for, not steps of one, because added keys may stand between
        // the catalogue's. Starting from -1 lets the first key be 0, and a repeated row fails too.
        EXPECT_GT(int(*key), previous) << row.key;
        previous = int(*key);
    }
    for (const AddedRow& row : kAdded) {
        EXPECT_TRUE(keyFromRaw(QString::fromLatin1(row.key))) << row.key;
        // A key in both lists would be counted twice and could make up for one that is missing.
        for (const CatalogueRow& given : kCatalogue) EXPECT_STRNE(row.key, given.key);
    }
    // Walks the enumeration by number, so its values must run from 0 without gaps.
    for (int i = 0; i < kKeyCount; ++i) EXPECT_EQ(keyFromRaw(rawValue(K(i))), K(i));
    EXPECT_EQ(rawValue(K::importFiles), QStringLiteral("importFiles"));
    // Names are matched by case, and neither a wrong capital nor an empty name falls back to some
    // key.
    EXPECT_EQ(keyFromRaw(QStringLiteral("ImportFiles")), std::nullopt);
    EXPECT_EQ(keyFromRaw(QString()), std::nullopt);

    // The position in this list is the position in kTextTables and in the counts below; a new
    // table needs an entry in the same place in all three.
    const char* names[] = {"strings",  "strings2", "strings3",  "strings5",  "strings6",  "strings7",
                           "strings8", "strings9", "strings10", "strings11", "strings12", "strings13"};
    // They add up to 355, the size of the catalogue checked above. Keys the application adds are
    // counted apart, from their own list, so adding one leaves these numbers alone.
    const size_t counts[] = {58, 65, 36, 32, 21, 44, 11, 10, 2, 29, 43, 4}; // of the catalogue's keys
    std::set<int> seen;
    for (int t = 0; t < kTextTableCount; ++t) {
        size_t added = 0;
        for (const AddedRow& row : kAdded) added += std::string_view(row.table) == names[t];
        EXPECT_EQ(kTextTables[size_t(t)].size(), counts[t] + added) << names[t];
        for (const TextRow& row : kTextTables[size_t(t)]) {
            // insert() reports false for a key already seen, in this table or an earlier one.
            // Together with the total at the end, this proves that each key has exactly one row.
            EXPECT_TRUE(seen.insert(int(row.key)).second) << "in two tables: " << s(rawValue(row.key));
            EXPECT_STREQ(tableOf(row.key), names[t]) << s(rawValue(row.key));
        }
    }
    EXPECT_EQ(seen.size(), size_t(kKeyCount));
}

TEST(Texts, EveryKeyHasTextsWithTheEnglishPlaceholders) {
    for (int i = 0; i < kKeyCount; ++i) {
        const K key = K(i);
        // English is the reference, so its own turn in the loop compares it with itself; the other
        // languages are what is being checked.
        const QStringList english = placeholders(L(key, Lang::en));
        for (const Lang lang : kAllLangs) {
            const QString text = L(key, lang);
            EXPECT_FALSE(text.trimmed().isEmpty()) << s(rawValue(key)) << " " << s(rawValue(lang));
            EXPECT_FALSE(text.startsWith(QStringLiteral("⟦"))) << s(rawValue(key));
            EXPECT_EQ(placeholders(text), english) << s(rawValue(key)) << " " << s(rawValue(lang));
        }
        // Romanian is written with comma-below ș and ț, never the cedilla forms.
        const QString ro = L(key, Lang::ro);
        // S and T with cedilla, each as capital and small letter. They look much like the
        // comma-below letters, so a mix-up is hard to see by eye.
        for (const QChar c : {QChar(0x015E), QChar(0x015F), QChar(0x0162), QChar(0x0163)})
            EXPECT_FALSE(ro.contains(c)) << s(rawValue(key));
    }
}

TEST(Texts, CatalogueTextsStandAsGiven) {
    int given = 0;
    for (const CatalogueRow& row : kCatalogue) {
        // Dereferenced without a check: each catalogue name must be a known key, which the Keys
        // test asserts.
        const K key = *keyFromRaw(QString::fromLatin1(row.key));
        EXPECT_EQ(L(key, Lang::en), worded(row.key, q(row.en))) << row.key;
        // A row without Romanian gives only English; its translations have nothing here to be
        // compared with.
        if (q(row.ro).isEmpty()) continue;
        ++given;
        EXPECT_EQ(L(key, Lang::ro), worded(row.key, q(row.ro))) << row.key;
        EXPECT_EQ(L(key, Lang::es), worded(row.key, q(row.es))) << row.key;
    }
    // Pins how many of the 355 rows carry translations. Without it, rows that lost their Romanian
    // text would be skipped in silence.
    EXPECT_EQ(given, 92);
    for (const auto& [key, replacements] : kPlatformWorded) {
        const K k = *keyFromRaw(QString::fromStdString(key));
        // If a replacement no longer found its words, worded() would return the catalogue text as
        // it is and the comparison above would still pass. This check catches that.
        EXPECT_NE(L(k, Lang::en), q(catalogueRow(key).en)) << key;
        for (const Lang lang : kAllLangs) {
            EXPECT_FALSE(L(k, lang).contains(QStringLiteral("macOS"))) << key;
            EXPECT_FALSE(L(k, lang).contains(QStringLiteral("⌘"))) << key;
        }
    }
}

TEST(Texts, TellingExamples) {
    EXPECT_EQ(L(K::play, Lang::en), QStringLiteral("Play"));
    // The key's name is no guide to its text: stop reads "Pause".
    EXPECT_EQ(L(K::stop, Lang::en), QStringLiteral("Pause"));
    EXPECT_EQ(L(K::keySpace, Lang::es), QStringLiteral("Espacio"));
    EXPECT_EQ(L(K::storageMissingBody, Lang::en),
              QStringLiteral("The test volume is missing or not writable: {p}\n"
                             "The test build does not use the internal disk and stops."));
    // A line break is allowed in this one text only; the loop looks at the Romanian texts.
    for (int i = 0; i < kKeyCount; ++i)
        if (K(i) != K::storageMissingBody) {
            EXPECT_FALSE(L(K(i), Lang::ro).contains(QLatin1Char('\n'))) << s(rawValue(K(i)));
        }
}

// Lookup goes language by language through the tables in order. A null text counts as lacking and
// sends the search on to the next table's row for the key; it never falls back to another
// language.
TEST(Catalogue, MissingTextsShowTheKeyInBrackets) {
    const TextRow first[] = {{K::play, {u"Redă", u"Play", nullptr}}};
    const TextRow second[] = {{K::play, {u"second", u"second", u"second"}}, {K::stop, {u"Pauză", u"Pause", u"Pausa"}}};
    const std::span<const TextRow> tables[] = {first, second};
    const TextCatalogue catalogue(tables);
    EXPECT_EQ(catalogue.text(K::play, Lang::ro), QStringLiteral("Redă")); // first table wins
    EXPECT_EQ(catalogue.text(K::play, Lang::en), QStringLiteral("Play"));
    // The first table has the key but no Spanish for it, so only this language comes from the
    // second.
    EXPECT_EQ(catalogue.text(K::play, Lang::es), QStringLiteral("second"));
    EXPECT_EQ(catalogue.text(K::stop, Lang::es), QStringLiteral("Pausa"));

    // The same row with no table behind it: now the Spanish text has nowhere to come from and the
    // key's name is shown.
    const TextRow lacking[] = {{K::play, {u"Redă", u"Play", nullptr}}};
    const std::span<const TextRow> one[] = {lacking};
    const TextCatalogue partial(one);
    EXPECT_EQ(partial.text(K::play, Lang::es), QStringLiteral("\u27E6play\u27E7"));
    EXPECT_EQ(partial.text(K::play, Lang::en), QStringLiteral("Play"));
    // The key has no row at all here, which ends the same way as a row with a null text.
    EXPECT_EQ(partial.text(K::render, Lang::ro), QStringLiteral("⟦render⟧"));
}

TEST(HumanError, TokensMapToTheirTexts) {
    // Expected texts are taken from the catalogue as given, without worded(), so a key used here
    // must carry all three languages and have no Linux wording of its own.
    const auto text = [](const char* key, Lang lang) {
        const CatalogueRow& row = catalogueRow(key);
        return q(lang == Lang::ro ? row.ro : lang == Lang::en ? row.en : row.es);
    };
    struct Case {
        const char* token;
        const char* key;
    };
    // Tokens without a text of their own, unknown ones, ones in the wrong case and empty ones all
    // end in the general error. "missing" is a code that is known, yet it is told the same way.
    const Case cases[] = {
        {"E_IO", "errGeneric"}, // without the engine's reason, not known to be a source
        {"E_IO|/x/a.wav", "errGeneric"},
        {"E_WAV_FORMAT", "errFormat"},
        {"E_UNSUPPORTED", "errUnsupported"},
        {"E_CHANNELS", "errChannels"},
        {"E_PLAY", "errPlay"},
        {"E_EXPORT", "errExport"},
        {"E_SAVE", "errSave"},
        {"E_RESAMPLE", "errGeneric"},
        {"E_CANCELLED", "errGeneric"},
        {"E_INTERVAL", "errGeneric"},
        {"E_SPEC", "errGeneric"},
        {"E_UNKNOWN", "errGeneric"},
        {"E_VIEW", "errGeneric"},
        {"missing", "errGeneric"},
        {"e_io", "errGeneric"},
        {"", "errGeneric"},
        {"|", "errGeneric"},
    };
    for (const Case& c : cases)
        for (const Lang lang : kAllLangs)
            EXPECT_EQ(humanError(ErrorToken::read(QString::fromUtf8(c.token)), lang), text(c.key, lang))
                << c.token << " " << s(rawValue(lang));

    EXPECT_EQ(humanError(ErrorToken::read("E_MISSING|a.wav, b.wav"), Lang::en),
              QStringLiteral("A file in the project is no longer where it was: a.wav, b.wav. "
                             "Put the file back or remove the track."));
    // Only the first bar separates the code from its detail; a later one belongs to the file name,
    // so "a|b.wav" is shown whole.
    EXPECT_EQ(humanError(ErrorToken::read("E_MISSING|a|b.wav"), Lang::ro),
              QStringLiteral("Un fișier din proiect nu mai este la locul lui: a|b.wav. "
                             "Pune fișierul la loc sau elimină pista."));
    // No detail and an empty detail read alike: a question mark stands where the file names would
    // be.
    for (const char* token : {"E_MISSING", "E_MISSING|"})
        EXPECT_EQ(humanError(ErrorToken::read(QString::fromLatin1(token)), Lang::es),
                  QStringLiteral("Un archivo del proyecto ya no está en su sitio: ?. "
                                 "Devuélvelo a su lugar o quita la pista."));
    // A detail is text, never a format: its own placeholders stay as they are.
    EXPECT_EQ(humanError(ErrorToken::read("E_MISSING|%@ %d.wav"), Lang::en),
              QStringLiteral("A file in the project is no longer where it was: %@ %d.wav. "
                             "Put the file back or remove the track."));
}

// The engine's reason, beside its code, picks the text; the track it names
// comes first.
TEST(HumanError, EngineReasonsHaveTheirOwnTexts) {
    // Sets only the reason and the path. The amounts, limits and track names keep their defaults,
    // and the tests fill them in where a text depends on them.
    const auto cause = [](const char* reason, const char* path = "") {
        ErrorCause c;
        c.reason = QString::fromLatin1(reason);
        c.path = QString::fromUtf8(path);
        return c;
    };
    ErrorCause space = cause("no_space", "/media/disk/gen");
    // Amounts are shown in decimal units: 1'234'567'890 bytes read "1.2 GB" and 500'000'000 read
    // "500 MB". Without them the same reason gives the plainer "The disk is full".
    space.neededBytes = 1'234'567'890;
    space.freeBytes = 500'000'000;
    ErrorCause wav = cause("too_large", "/x/mix.wav");
    // At 48000 samples a second this is 11184.8 seconds; the fraction is dropped and the text says
    // 3:06:24.
    wav.maxSamples = 536'870'904;
    ErrorCause memory = cause("too_long");
    // The product, 17'280'000'000, does not fit in 32 bits, so the first factor is made 64 bits
    // wide. It stands for exactly 100 hours at 48000 samples a second.
    memory.maxSamples = std::uint64_t{100} * 3600 * 48000;
    ErrorCause read = cause("read", "/x/boom.wav");
    read.track = QStringLiteral("boom");
    // Where both are set, the text shows trackName. The range cause below has only track, so its
    // text falls back to "far".
    read.trackName = QStringLiteral("Boom · Mic L");
    ErrorCause range = cause("out_of_range");
    range.track = QStringLiteral("far");
    // No reason is given, so the token's code picks the text and the cause adds only the track in
    // front.
    ErrorCause damaged;
    damaged.track = QStringLiteral("boom");
    // 250 letters and ".zuwv" make 255 characters. The text shortens the name in the middle: 39
    // letters, the ellipsis, then 15 letters and the ending, 60 characters in all.
    const QString longName = QString(250, QLatin1Char('a')) + QStringLiteral(".zuwv");
    struct Case {
        const char* code;
        ErrorCause cause;
        QString en;
    };
    // The same reason can lead to different texts. "too_long" with a limit and no path is about
    // the mix, while with a path it is about that audio file. A reason that is not known falls
    // back to the text of the code, here the general error.
    const Case cases[] = {
        {"E_IO", read,
         "Track “Boom · Mic L”: Cannot read an audio file of the project (missing, locked or not accessible). "
         "Remove the track or check the file."},
        {"E_IO", space,
         "Not enough free space in /media/disk/gen: processing needs 1.2 GB and 500 MB are free. Free some space "
         "on that disk and try again."},
        {"E_IO", cause("no_space", "/x/mix.wav"),
         "The disk is full: /x/mix.wav could not be written. Free some space on it and try again."},
        {"E_IO", cause("name_too_long", ("/x/" + longName).toUtf8().constData()),
         "A file name is too long for the disk: " + QString(39, QLatin1Char('a')) + "…" + QString(15, 'a') +
             ".zuwv. Give the track's file a shorter name and import it again."},
        {"E_IO", wav,
         "The mix is longer than a WAV file can hold (4 GB): at most 3:06:24. Shorten the project or move its "
         "tracks closer together."},
        {"E_INTERVAL", memory,
         "The mix is too long for this computer's memory: at most 100:00:00 fits. Shorten the project or move "
         "its tracks closer together."},
        {"E_IO", cause("too_long", "/x/ten hours.wav"),
         "The audio file ten hours.wav is too long for this computer's memory. Split it into shorter files and "
         "import those."},
        {"E_INTERVAL", range,
         "Track “far”: The position is outside the timeline; move the track nearer the start of the project."},
        {"E_IO", cause("write", "/x/report.json"),
         "Could not write /x/report.json. Check that the folder exists and can be written to."},
        {"E_WAV_FORMAT", damaged,
         "Track “boom”: An audio file in the project is damaged or incomplete. Remove the track and import the "
         "file again."},
        {"E_IO", cause("something_new"), L(K::errGeneric, Lang::en)},
    };
    for (const Case& c : cases) {
        const ErrorToken token = ErrorToken::read(QString::fromLatin1(c.code)).withCause(c.cause);
        EXPECT_EQ(humanError(token, Lang::en), c.en) << c.code << " " << s(c.cause.reason);
        for (const Lang lang : {Lang::ro, Lang::es}) {
            const QString text = humanError(token, lang);
            // The translations are not spelled out here; they must differ from the English, and a
            // percent sign left in them would be a placeholder that was never filled.
            EXPECT_NE(text, c.en) << s(rawValue(lang)) << " " << s(c.cause.reason);
            EXPECT_FALSE(text.contains(QLatin1Char('%'))) << s(text);
        }
    }
    // Numbers follow the language as well: Romanian writes 1,2 GB with a comma where English has
    // 1.2 GB.
    const ErrorToken spaceToken = ErrorToken::read(QStringLiteral("E_IO")).withCause(space);
    EXPECT_EQ(humanError(spaceToken, Lang::ro),
              QStringLiteral("Spațiu liber insuficient în /media/disk/gen: procesarea are nevoie de 1,2 GB, iar liberi "
                             "sunt 500 MB. Eliberează spațiu pe acel disc și încearcă din nou."));
    EXPECT_EQ(humanError(ErrorToken::read(QStringLiteral("E_IO")).withCause(read), Lang::es),
              QStringLiteral("Pista «Boom · Mic L»: No puedo leer un archivo de audio del proyecto (falta, está "
                             "bloqueado o no es accesible). Quita la pista o revisa el archivo."));
}

// An export whose stems render failed is told by that render's failure: the
// engine's code picks the text with the cause, the track comes after "Export
// failed"; an export whose own copies failed is told by what they met in its
// folder; a failure that tells nothing keeps the export's own text. A
// caller's general text stands where the token tells nothing.
TEST(HumanError, AnExportAndAGeneralTextSayWhatTheRenderMet) {
    // With 2.1 GB needed and 350 MB free, the wording tells who ran out of space: "the export
    // needs" under E_EXPORT, "processing needs" under a plain E_IO.
    ErrorCause space;
    space.reason = QStringLiteral("no_space");
    space.path = QStringLiteral("/media/out");
    space.neededBytes = 2'100'000'000;
    space.freeBytes = 350'000'000;
    ErrorCause source;
    source.reason = QStringLiteral("too_long");
    source.path = QStringLiteral("/x/ten hours.wav");
    source.track = QStringLiteral("ten");
    source.trackName = QStringLiteral("Ten hours");
    ErrorCause damaged;
    damaged.track = QStringLiteral("boom");
    struct Case {
        const char* token;
        ErrorCause cause;
        // The text to show when neither code nor reason tells anything; errGeneric is the one used
        // when a caller names none.
        K general;
        QString en;
    };
    // After E_EXPORT the detail holds the engine's code. With E_UNKNOWN there, the export's own
    // text stands alone and even the track is left out, whereas a plain E_IO that names a track
    // puts it before the caller's general text.
    const Case cases[] = {
        {"E_EXPORT|E_IO", space, K::errGeneric,
         "Export failed: Not enough free space in /media/out: the export needs 2.1 GB and 350 MB are free. Free "
         "some space on that disk and try again."},
        {"E_EXPORT", space, K::errGeneric,
         "Export failed: Not enough free space in /media/out: the export needs 2.1 GB and 350 MB are free. Free "
         "some space on that disk and try again."},
        {"E_EXPORT", ErrorCause{QStringLiteral("no_space"), QStringLiteral("/media/out")}, K::errGeneric,
         "Export failed: The disk is full: /media/out could not be written. Free some space on it and try again."},
        {"E_EXPORT", ErrorCause{QStringLiteral("write"), QStringLiteral("/media/out")}, K::errGeneric,
         "Export failed: Could not write /media/out. Check that the folder exists and can be written to."},
        {"E_EXPORT", ErrorCause{}, K::errGeneric, L(K::errExport, Lang::en)},
        {"E_EXPORT|E_IO", source, K::errGeneric,
         "Export failed: Track “Ten hours”: The audio file ten hours.wav is too long for this computer's memory. "
         "Split it into shorter files and import those."},
        {"E_EXPORT|E_WAV_FORMAT", damaged, K::errGeneric,
         "Export failed: Track “boom”: An audio file in the project is damaged or incomplete. Remove the track and "
         "import the file again."},
        {"E_EXPORT|E_UNKNOWN", damaged, K::errGeneric, L(K::errExport, Lang::en)},
        {"E_EXPORT|E_IO", ErrorCause{}, K::errGeneric, L(K::errExport, Lang::en)},
        {"E_IO", space, K::sendRenderFail,
         "Not enough free space in /media/out: processing needs 2.1 GB and 350 MB are free. Free some space on "
         "that disk and try again."},
        {"E_UNKNOWN", ErrorCause{}, K::sendRenderFail, L(K::sendRenderFail, Lang::en)},
        {"E_IO", damaged, K::sendRenderFail, "Track “boom”: " + L(K::sendRenderFail, Lang::en)},
    };
    for (const Case& c : cases) {
        const ErrorToken token = ErrorToken::read(QString::fromLatin1(c.token)).withCause(c.cause);
        EXPECT_EQ(humanError(token, Lang::en, c.general), c.en) << c.token << " " << s(c.cause.reason);
        for (const Lang lang : {Lang::ro, Lang::es}) {
            const QString text = humanError(token, lang, c.general);
            EXPECT_NE(text, c.en) << s(rawValue(lang)) << " " << c.token;
            EXPECT_FALSE(text.contains(QLatin1Char('%'))) << s(text);
        }
    }
    EXPECT_EQ(humanError(ErrorToken::read(QStringLiteral("E_EXPORT|E_IO")).withCause(space), Lang::ro),
              QStringLiteral("Exportul nu a reușit: Spațiu liber insuficient în /media/out: exportul are nevoie de "
                             "2,1 GB, iar liberi sunt 350 MB. Eliberează spațiu pe acel disc și încearcă din nou."));
    // One sample more than the limit used for the WAV text above still gives the same length,
    // since parts of a second are dropped.
    EXPECT_EQ(lengthText(536'870'905), QStringLiteral("3:06:24"));
}

// A token keeps its text even when its code is not one the application knows: code() is then
// empty, while codeText(), detail() and text() still give what was read.
TEST(HumanError, TokensReadAsTheyAreWrittenAndCompareByCode) {
    struct Case {
        const char* text;
        std::optional<ErrorCode> code;
        const char* codeText;
        const char* detail;
    };
    // "E_MISSING" and "E_MISSING|" have the same code and an empty detail, yet each is written
    // back exactly as it was read, bar included.
    const Case cases[] = {
        {"missing", ErrorCode::NoEngine, "missing", ""},
        {"E_SAVE", ErrorCode::Save, "E_SAVE", ""},
        {"E_MISSING|a|b.wav", ErrorCode::Missing, "E_MISSING", "a|b.wav"},
        {"E_MISSING|", ErrorCode::Missing, "E_MISSING", ""},
        {"E_RESAMPLE", std::nullopt, "E_RESAMPLE", ""},
        {"E_SPEC|x", std::nullopt, "E_SPEC", "x"},
        {"e_io", std::nullopt, "e_io", ""},
        {"", std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        const ErrorToken t = ErrorToken::read(QString::fromLatin1(c.text));
        EXPECT_EQ(t.code(), c.code) << c.text;
        EXPECT_EQ(t.codeText(), QString::fromLatin1(c.codeText)) << c.text;
        EXPECT_EQ(t.detail(), QString::fromLatin1(c.detail)) << c.text;
        EXPECT_EQ(t.text(), QString::fromLatin1(c.text)) << "written back as read";
    }

    // Runs over the codes from 0 up to Save, so a code declared after Save would not be tried.
    for (int i = 0; i <= int(ErrorCode::Save); ++i) {
        const auto code = ErrorCode(i);
        EXPECT_EQ(ErrorToken::read(text(code)), ErrorToken(code)) << text(code).toStdString();
    }
    // Compared with a code, a token's detail does not count; compared with another token, it does.
    EXPECT_TRUE(ErrorToken::read("E_MISSING|a.wav") == ErrorCode::Missing);
    // A code that is not known is not the same as the code Unknown: it has no ErrorCode at all.
    EXPECT_FALSE(ErrorToken::read("E_RESAMPLE") == ErrorCode::Unknown);
    EXPECT_NE(ErrorToken::read("E_MISSING|a.wav"), ErrorToken::read("E_MISSING|b.wav"));
    EXPECT_EQ(ErrorToken(ErrorCode::Missing, "a.wav").text(), QStringLiteral("E_MISSING|a.wav"));
}

TEST(LangTest, RawValuesAndTheStoredSetting) {
    EXPECT_EQ(langFromRaw(QStringLiteral("es")), Lang::es);
    EXPECT_EQ(langFromRaw(QStringLiteral("EN")), std::nullopt);
    EXPECT_EQ(langFromRaw(QString()), std::nullopt);
    EXPECT_EQ(rawValue(Lang::ro), QStringLiteral("ro"));

    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("s.json")));
    // Nothing is stored yet, so this is the default. A language that is not offered, an empty text
    // and a value that is no text lead to it too.
    EXPECT_EQ(currentLang(settings), Lang::ro);
    const std::pair<const char*, Lang> cases[] = {
        {"en", Lang::en}, {"es", Lang::es}, {"ro", Lang::ro}, {"fr", Lang::ro}, {"", Lang::ro}};
    for (const auto& [raw, lang] : cases) {
        settings.setText(QStringLiteral("lang"), QString::fromLatin1(raw));
        EXPECT_EQ(currentLang(settings), lang) << raw;
    }
    // A number is stored under the key that otherwise holds text; it must not be taken for a
    // language's position.
    settings.setInteger(QStringLiteral("lang"), 1);
    EXPECT_EQ(currentLang(settings), Lang::ro);

    // The three texts are passed in the order Romanian, English, Spanish, the same order as in the
    // catalogue's rows.
    EXPECT_EQ(tr3(Lang::ro, "a", "b", "c"), QStringLiteral("a"));
    EXPECT_EQ(tr3(Lang::en, "a", "b", "c"), QStringLiteral("b"));
    EXPECT_EQ(tr3(Lang::es, "a", "b", "c"), QStringLiteral("c"));
}

} // namespace
