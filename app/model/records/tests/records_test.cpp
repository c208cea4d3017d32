// Track, master and processing records: JSON round trips, the decoding rules
// and the processing derivations.

#include <gtest/gtest.h>

#include <functional>

#include "model/records/master_settings.h"
#include "model/records/proc_spec.h"
#include "model/records/track.h"

using namespace zuvo::app;

namespace {

// These are the ten keys that toJson writes even when no optional field is set. With the chain on
// and gentle cleaning but no "proc", the track also serves the tests of derived processing.
Json minimalTrackJson() {
    return Json::parse(R"({"id":"t1","url":"file:///tmp/x.wav","role":"dialogue",
        "startSample":0,"gainDb":0,"mute":false,"solo":false,"chain":true,
        "clean":"gentle","cleanDb":12})");
}

// Leaves proc unset, so that the processing has to be derived from role, chain and clean. The
// cleaning attenuation stays at the default of Track.
Track legacy(Role role, bool chain, CleanMode clean = CleanMode::Off) {
    Track t;
    t.id = "t";
    t.url = QUrl("file:///tmp/a.wav");
    t.role = role;
    t.chain = chain;
    t.clean = clean;
    return t;
}

// Gives the fields values that can be told from unset ones, so that a field lost in JSON or in
// carrying shows as a difference. A field added to Track needs a value here to be covered.
Track fullTrack() {
    Track t = legacy(Role::Music, true, CleanMode::Custom);
    t.startSample = -4800;
    t.startDefault = 100;
    t.gainDb = -3.5;
    t.mute = true;
    t.solo = true;
    t.cleanDb = 20;
    // The space and the letters outside ASCII have to survive URL encoding and decoding.
    t.source = QUrl::fromLocalFile("/media/Ședință 1.aif");
    t.sourceStamp = "1234-1700000000";
    t.channel = 2;
    t.channelCount = 8;
    t.channelName = "Mic L";
    // A false in an optional field is a value, as is the 0 of fadeIn below: both must be written
    // and read back, not dropped as if absent.
    t.silent = false;
    t.channelR = 3;
    t.channelNameR = "Mic R";
    t.silentR = true;
    t.partner = 3;
    t.side = PairSide::Left;
    t.structSig = "sig";
    t.mapKey = "k";
    t.label = "Dialog";
    t.resolveIndex = 4;
    t.trimStart = 10;
    t.trimLen = 480000;
    t.fadeIn = 0;
    t.fadeOut = 960;
    t.roleSource = RoleSource::Manual;
    ProcSpec p;
    p.noiseOn = true;
    p.eqGainDb = 1.25;
    t.proc = p;
    // The two variants hold different settings, so mixing them up would break equality.
    t.variants = std::vector<ProcVariant>{{"A", "Variant A", p}, {"B", "Variant B", ProcSpec{}}};
    return t;
}

// Goes through the written text and not only the Json object, so number formatting and character
// encoding are tested too. It is meant for tracks that decode; refusals are tested on fromJson
// directly.
Track roundTrip(const Track& t) { return Track::fromJson(Json::parse(t.toJson().dump())).value(); }

// A null expected text means that no chain at all may be sent. Otherwise parsed objects are
// compared, so the spacing of the literal does not matter, and an absent chain stands as a null
// Json that fails the comparison instead of being dereferenced.
void expectChain(const std::optional<Json>& chain, const char* expected, const char* name) {
    if (!expected) EXPECT_FALSE(chain) << name;
    else EXPECT_EQ(chain.value_or(Json()), Json::parse(expected)) << name;
}

} // namespace

TEST(TrackJson, MinimalObjectDecodesAndWritesNoAbsentKeys) {
    const Track t = Track::fromJson(minimalTrackJson()).value();
    EXPECT_EQ(t.id, "t1");
    EXPECT_EQ(t.url, QUrl("file:///tmp/x.wav"));
    EXPECT_TRUE(t.chain);
    EXPECT_FALSE(t.proc);
    EXPECT_FALSE(t.variants);
    EXPECT_FALSE(t.startDefault);
    const Json back = t.toJson();
    // Ten keys came in and ten go out: an unset optional adds no key, not even one holding null.
    EXPECT_EQ(back.size(), 10u);
    EXPECT_FALSE(back.contains("proc"));
    EXPECT_FALSE(back.contains("variants"));
    EXPECT_FALSE(back.contains("startDefault"));
    EXPECT_EQ(back["url"], "file:///tmp/x.wav");
}

TEST(TrackJson, EveryFieldRoundTripsInKeyOrder) {
    const Track t = fullTrack();
    EXPECT_EQ(roundTrip(t), t);
    // The round trip would pass with keys in another order, so the order in which toJson writes
    // them is checked separately.
    std::vector<std::string> keys;
    const Json j = t.toJson();
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    const std::vector<std::string> expected{
        "id",           "url",         "role",    "startSample", "startDefault", "gainDb",       "mute",
        "solo",         "chain",       "clean",   "cleanDb",     "source",       "sourceStamp",  "channel",
        "channelCount", "channelName", "silent",  "channelR",    "channelNameR", "silentR",      "partner",
        "side",         "structSig",   "mapKey",  "roleSource",  "label",        "resolveIndex", "trimStart",
        "trimLen",      "fadeIn",      "fadeOut", "proc",        "variants"};
    EXPECT_EQ(keys, expected);
}

TEST(TrackJson, NullOptionalsAndUnknownKeysAreAbsent) {
    Json j = minimalTrackJson();
    // Null in an optional field reads as absent, whereas the null id among the refused objects
    // counts as a missing key.
    j["channel"] = nullptr;
    j["proc"] = nullptr;
    // A key the reader does not know is passed over and does not make the track fail.
    j["somethingNew"] = 5;
    const Track t = Track::fromJson(j).value();
    EXPECT_FALSE(t.channel);
    EXPECT_FALSE(t.proc);
}

// A refused track gives the first fault met, in the words the log shows.
TEST(TrackJson, RefusedObjects) {
    const std::string badId = "\"id\": a track id must be usable as a file name";
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        std::string message;
    };
    // Each case spoils a copy of the minimal object, and the whole message is compared, so a
    // change of wording in the readers has to be repeated here.
    const std::vector<Case> cases{
        {"no cleanDb", [](Json& j) { j.erase("cleanDb"); }, "\"track\": the key \"cleanDb\" is missing"},
        {"null id", [](Json& j) { j["id"] = nullptr; }, "\"track\": the key \"id\" is missing"},
        {"gain as text", [](Json& j) { j["gainDb"] = "0"; }, "\"gainDb\": a number is expected"},
        {"mute as number", [](Json& j) { j["mute"] = 0; }, "\"mute\": true or false is expected"},
        {"fraction start", [](Json& j) { j["startSample"] = 1.5; }, "\"startSample\": a whole number is expected"},
        {"relative url", [](Json& j) { j["url"] = "x.wav"; }, "\"url\": an absolute URL is expected"},
        {"empty url", [](Json& j) { j["url"] = ""; }, "\"url\": an absolute URL is expected"},
        {"proc lacks eqQ",
         [](Json& j) {
             // The settings start out complete, so the erased eqQ is the only fault. The message
             // names "proc", the object that lacks the key, and not the track around it.
             j["proc"] = ProcSpec{}.toJson();
             j["proc"].erase("eqQ");
         },
         "\"proc\": the key \"eqQ\" is missing"},
        {"variant with bad proc",
         [](Json& j) {
             // The fault lies two levels down, in a variant's settings, and the message names that
             // inner field.
             j["variants"] = Json::array({{{"id", "A"}, {"name", "A"}, {"proc", 1}}});
         },
         "\"proc\": an object is expected"},
        {"variants not a list", [](Json& j) { j["variants"] = Json::object(); }, "\"variants\": a list is expected"},
        {"id with slash", [](Json& j) { j["id"] = "../x"; }, badId},
        {"id with backslash", [](Json& j) { j["id"] = "a\\b"; }, badId},
        {"id dot dot", [](Json& j) { j["id"] = ".."; }, badId},
        {"id dot", [](Json& j) { j["id"] = "."; }, badId},
        {"empty id", [](Json& j) { j["id"] = ""; }, badId},
        {"id with NUL", [](Json& j) { j["id"] = std::string("a\0b", 3); }, badId},
        {"bad id before a bad gain",
         [](Json& j) {
             // Two faults at once: the message for the id must win over the one for the gain,
             // which pins the order of checking.
             j["id"] = "..";
             j["gainDb"] = "0";
         },
         badId},
        {"bad url before a bad variant",
         [](Json& j) {
             // The same for a field near the start of the record and one at its end: the URL is
             // reported, not the list.
             j["url"] = "x.wav";
             j["variants"] = 1;
         },
         "\"url\": an absolute URL is expected"},
        {"not an object", [](Json& j) { j = Json::array(); }, "\"track\": an object is expected"},
    };
    for (const Case& c : cases) {
        Json j = minimalTrackJson();
        c.change(j);
        const Decoded<Track> t = Track::fromJson(j);
        // Stops the test here if a spoiled object decodes, since there would be no error to read
        // on the next line.
        ASSERT_FALSE(t.ok()) << c.name;
        EXPECT_EQ(t.error().message, c.message) << c.name;
    }
}

// A text that names no kind opens, is read by the legacy rules (an unknown
// role processes as dialogue but is no dialogue; an unknown strength cleans
// and goes to the engine as it is; an unknown side pans to the centre) and is
// written back as it was read.
TEST(TrackJson, TextsThatNameNoKindOpenActAndAreWrittenBack) {
    struct Case {
        const char* name;
        const char* key;
        Json value;
        std::function<void(const Track&)> check;
    };
    // A role text this version does not know goes to the engine as dialogue,
    // with the chain a dialogue track derives; an unknown strength as gentle.
    const char* dialogueChain = R"({"enabled":true,"preset":false,"clean":"gentle","highpass_hz":80.0,
        "compressor":{"threshold_db":-20.0,"ratio":2.5,"attack_ms":10.0,"release_ms":150.0,"knee_db":6.0},
        "peak_ceiling_db":-1.0})";
    const std::vector<Case> cases{
        {"role in another case", "role", "Dialogue",
         [&](const Track& t) {
             // "Dialogue" is not "dialogue", so it equals no role, yet it is processed as one: the
             // chain switch brings the high-pass, compressor and peak modules, and the gentle
             // cleaning comes from the clean field.
             EXPECT_NE(t.role, Role::Dialogue);
             const ProcSpec p = t.effectiveProc();
             EXPECT_TRUE(p.hpOn && p.compOn && p.peakOn && !p.eqOn);
             EXPECT_TRUE(t.procActive());
             expectChain(t.engineChain(std::nullopt), dialogueChain, "role Dialogue");
         }},
        {"role no role text", "role", "voice",
         [&](const Track& t) {
             // For an unknown text kind() is empty and kindOr gives the caller's own fallback;
             // neither turns it into dialogue, although the engine chain is that of a dialogue
             // track.
             EXPECT_FALSE(t.role.kind());
             EXPECT_EQ(t.role.kindOr(Role::Unassigned), Role::Unassigned);
             expectChain(t.engineChain(std::nullopt), dialogueChain, "role voice");
         }},
        {"empty role", "role", "",
         [](const Track& t) {
             // An empty text is an unknown role and not the unassigned one, so it too gets the
             // dialogue processing.
             EXPECT_NE(t.role, Role::Unassigned);
             EXPECT_TRUE(t.effectiveProc().hpOn);
         }},
        {"clean no strength text", "clean", "medium",
         [](const Track& t) {
             // The derived settings keep the text "medium" as it was read; only the chain built
             // for the engine replaces it with "gentle".
             const ProcSpec p = t.effectiveProc();
             EXPECT_TRUE(p.on && p.noiseOn);
             EXPECT_EQ(text(p.clean), "medium");
             EXPECT_EQ(t.engineChain(std::nullopt).value_or(Json())["clean"], "gentle");
         }},
        {"side in lower case", "side", "l", [](const Track& t) { EXPECT_EQ(t.pan(), 0.0); }},
        {"roleSource unknown", "roleSource", "guess",
         [](const Track& t) {
             // An unknown source must not pass for a manual or mapped choice.
             EXPECT_NE(t.roleSource, RoleSource::Manual);
             EXPECT_NE(t.roleSource, RoleSource::Map);
         }},
        {"proc clean no strength text", "proc", nullptr,
         [](const Track& t) {
             // The same rule for settings stored in the track: the text is kept in proc and
             // replaced only in the engine chain.
             EXPECT_EQ(text(t.proc->clean), "strong");
             EXPECT_EQ(t.engineChain(std::nullopt).value_or(Json())["clean"], "gentle");
         }},
    };
    for (const Case& c : cases) {
        Json j = minimalTrackJson();
        // Every key of "proc" is required, so this case builds full settings and changes two of
        // them; the null in its table row is not used. Noise reduction must be on, or the chain
        // would carry "off" whatever the strength.
        if (std::string(c.key) == "proc") {
            j["proc"] = ProcSpec{}.toJson();
            j["proc"]["noiseOn"] = true;
            j["proc"]["clean"] = "strong";
        } else {
            j[c.key] = c.value;
        }
        const Decoded<Track> decoded = Track::fromJson(j);
        ASSERT_TRUE(decoded.ok()) << c.name << ": " << decoded.error().message;
        const Track& t = *decoded;
        c.check(t);
        // The comparison is with the JSON that was read, so an unknown text may not be replaced by
        // a fallback on the way out.
        EXPECT_EQ(t.toJson()[c.key], j[c.key]) << c.name << ": written back as read";
        EXPECT_EQ(roundTrip(t), t) << c.name;
    }
    // Unknown texts are equal only to the same text.
    EXPECT_EQ(OrText<Role>::read("voice"), OrText<Role>::read("voice"));
    // Case counts between unknown texts as well.
    EXPECT_NE(OrText<Role>::read("voice"), OrText<Role>::read("Voice"));
    // A text that does name a kind compares equal to that kind.
    EXPECT_EQ(OrText<Role>::read("music"), Role::Music);
}

TEST(TrackJson, WholeNumberWrittenAsFloatStillReadsAsInteger) {
    Json j = minimalTrackJson();
    // A float without a fraction is accepted for a whole number, while the 1.5 among the refused
    // objects is not.
    j["startSample"] = 48000.0;
    EXPECT_EQ(Track::fromJson(j)->startSample, 48000);
}

TEST(TrackJson, TrackListRefusesRepeatedIds) {
    // Both entries decode by themselves; only the list as a whole can see that their ids collide.
    Json list = Json::array({minimalTrackJson(), minimalTrackJson()});
    EXPECT_EQ(tracksFromJson(list).error().message, "\"tracks\": the track id \"t1\" repeats");
    list[1]["id"] = "t2";
    EXPECT_EQ(tracksFromJson(list)->size(), 2u);
}

TEST(Track, EqualityCoversEveryField) {
    const Track a = fullTrack();
    Track b = a;
    EXPECT_EQ(a, b);
    // One optional field is changed, then reset by copying a again, so the next difference stands
    // alone.
    b.roleSource = RoleSource::Map;
    EXPECT_NE(a, b);
    b = a;
    // The default is 0.7, so the change is small and sits in the settings of the second variant:
    // comparison has to reach through the optional, the list and the nested record.
    b.variants->at(1).proc.eqQ = 0.71;
    EXPECT_NE(a, b);
}

TEST(Track, CarryingTakesEveryChangedFieldAndOnlyThose) {
    const Track full = fullTrack();
    Track bare;
    bare.id = "kept";
    Track expected = full;
    expected.id = "kept";
    // carrying(before, after) puts onto a track the fields in which the two differ. From a default
    // track to the full one that brings over all that was set, except the id, which stays "kept".
    EXPECT_EQ(bare.carrying(Track{}, full), expected);

    // full and louder differ in the gain alone. The label "Other" must therefore stay, although
    // both of them hold "Dialog".
    Track louder = full;
    louder.gainDb = -9;
    Track renamed = bare;
    renamed.label = "Other";
    Track want = renamed;
    want.gainDb = -9;
    EXPECT_EQ(renamed.carrying(full, louder), want) << "only the gain changed";
}

TEST(Track, SameAudioIsFileChannelsSideAndPartner) {
    const Track a = fullTrack();
    // Each change is made alone on a fresh copy, so every one of these fields has to be compared.
    // Removing a value counts as a change just like setting another.
    const std::vector<std::pair<const char*, std::function<void(Track&)>>> cases = {
        {"file", [](Track& t) { t.url = QUrl("file:///tmp/b.wav"); }},
        {"channel", [](Track& t) { t.channel = 4; }},
        {"right channel", [](Track& t) { t.channelR.reset(); }},
        {"side", [](Track& t) { t.side.reset(); }},
        {"partner", [](Track& t) { t.partner = 5; }},
    };
    for (const auto& [name, change] : cases) {
        Track b = a;
        change(b);
        EXPECT_FALSE(a.sameAudio(b)) << name;
    }
    // Gain, label and role are changed together here: none of them alters which samples are read,
    // so the audio is still the same.
    Track b = a;
    b.gainDb = 3;
    b.label = "x";
    b.role = Role::Dialogue;
    EXPECT_TRUE(a.sameAudio(b));
}

TEST(Track, PanFromSide) {
    Track t = legacy(Role::Music, false);
    // Without a side the track sits in the centre, at 0; the sides of a pair go fully left, -1,
    // and fully right, 1.
    EXPECT_EQ(t.pan(), 0.0);
    t.side = PairSide::Left;
    EXPECT_EQ(t.pan(), -1.0);
    t.side = PairSide::Right;
    EXPECT_EQ(t.pan(), 1.0);
}

TEST(MasterJson, DefaultsOfEmptyAndOlderObjects) {
    // An empty object gives the defaults, so no key of the master settings is required, unlike
    // those of a track or of its processing.
    EXPECT_EQ(MasterSettings::fromJson(Json::object()).value(), MasterSettings{});
    // Nine of the twelve keys are given. The limiter switch and the two balance levels are left
    // out and must take their defaults.
    const MasterSettings old =
        MasterSettings::fromJson(Json::parse(
                                     R"({"on":true,"duck":true,"depth":-9,"balance":true,"target":-16,"ceiling":-1,
            "attackMs":40,"holdMs":300,"releaseMs":700})"))
            .value();
    EXPECT_TRUE(old.limiterOn);
    EXPECT_EQ(old.balMusicLu, -12);
    EXPECT_EQ(old.balSfxLu, -8);
    // Null counts as absent here too, and the depth falls back to -9.
    EXPECT_EQ(MasterSettings::fromJson(Json::parse(R"({"depth":null})"))->depthDb, -9);
}

TEST(MasterJson, RoundTripAndRefusals) {
    MasterSettings m;
    m.on = true;
    m.depthDb = -6;
    // 0 switches normalisation off and differs from the default only by its value; it must not be
    // read back as if it were missing.
    m.targetLufs = 0;
    m.limiterOn = false;
    m.balSfxLu = -10;
    EXPECT_EQ(MasterSettings::fromJson(Json::parse(m.toJson().dump())).value(), m);
    // All twelve keys are written, whether or not they differ from the defaults.
    EXPECT_EQ(m.toJson().size(), 12u);
    EXPECT_EQ(m.toJson().begin().key(), "on");
    // Leniency covers missing keys only: a value of the wrong kind is refused and not replaced by
    // a default. The depth takes whole numbers, so -8.5 fails.
    for (const char* bad : {R"({"depth":-8.5})", R"({"depth":"-8"})", R"({"on":1})", "[]"})
        EXPECT_FALSE(MasterSettings::fromJson(Json::parse(bad)).ok()) << bad;
}

TEST(ProcJson, RoundTripAndEveryKeyRequired) {
    ProcSpec p;
    p.compOn = true;
    p.compThresholdDb = -22.5;
    EXPECT_EQ(ProcSpec::fromJson(Json::parse(p.toJson().dump())).value(), p);
    const Json full = p.toJson();
    // The count is fixed so that a key added to the settings is noticed here.
    ASSERT_EQ(full.size(), 18u);
    // Each key is taken out in turn from a complete object, which shows that none has a silent
    // default and that the message names the right one.
    for (const auto& [key, value] : full.items()) {
        Json j = full;
        j.erase(key);
        EXPECT_EQ(ProcSpec::fromJson(j).error().message, "\"proc\": the key \"" + key + "\" is missing");
    }
    const ProcVariant v{"C", "Variante C", p};
    EXPECT_EQ(ProcVariant::fromJson(Json::parse(v.toJson().dump())).value(), v);
    // A variant is as strict as the settings inside it: its name may not be left out.
    Json noName = v.toJson();
    noName.erase("name");
    EXPECT_EQ(ProcVariant::fromJson(noName).error().message, "\"variant\": the key \"name\" is missing");
}

TEST(ProcSpec, ModulesAndAdvancedValues) {
    ProcSpec p;
    p.noiseOn = p.hpOn = p.compOn = p.eqOn = p.peakOn = true;
    // The order of the list is expected as well, not only its members.
    EXPECT_EQ(p.activeModules(), QStringList({"noise", "hp", "comp", "eq", "peak"}));
    // Switching the whole processing off empties the list while the flags of the five modules stay
    // set.
    p.on = false;
    EXPECT_TRUE(p.activeModules().isEmpty());

    ProcSpec a;
    // A changed value counts as advanced only while its module is on, so the attack of 25 goes
    // unnoticed until the compressor is switched on.
    a.compAttackMs = 25;
    EXPECT_FALSE(a.advancedChanged()); // compressor off
    a.compOn = true;
    EXPECT_TRUE(a.advancedChanged());
    ProcSpec e;
    e.eqOn = true;
    EXPECT_FALSE(e.advancedChanged());
    // Switching the equaliser on is not enough; its Q has to leave the default of 0.7.
    e.eqQ = 0.75;
    EXPECT_TRUE(e.advancedChanged());
}

TEST(ProcSpec, StartingSetByRole) {
    ProcSpec kept;
    kept.hpOn = true;
    kept.eqGainDb = 2;
    // The set is built upon the settings passed in: the high-pass that was on stays on, and the
    // role of the effects adds the peak module.
    const ProcSpec sfx = ProcSpec::startingSet(Role::Sfx, kept);
    EXPECT_TRUE(sfx.peakOn);
    EXPECT_TRUE(sfx.hpOn);
    EXPECT_FALSE(sfx.compOn);
    EXPECT_FALSE(sfx.eqOn);
    const ProcSpec music = ProcSpec::startingSet(Role::Music, kept);
    EXPECT_TRUE(music.eqOn);
    // The gain of 2 passed in gives way to the role's own -3, so not every value handed over is
    // kept.
    EXPECT_EQ(music.eqGainDb, -3);
    // An unassigned track starts with the same modules as dialogue, and noise reduction is left
    // for the editor to switch on.
    for (const Role role : {Role::Dialogue, Role::Unassigned}) {
        const ProcSpec s = ProcSpec::startingSet(role, ProcSpec{});
        EXPECT_TRUE(s.hpOn && s.compOn && s.peakOn) << text(role).toStdString();
        EXPECT_FALSE(s.eqOn || s.noiseOn) << text(role).toStdString();
    }
}

TEST(ProcSpec, EngineChainObjects) {
    struct Case {
        const char* name;
        std::function<void(ProcSpec&)> set;
        const char* chain; // nullptr: no chain
    };
    // The expected objects list the modules that are on beside "enabled", "preset" and "clean".
    // Without any active module there is no object at all, rather than one with empty contents.
    const std::vector<Case> cases{
        {"nothing on", [](ProcSpec&) {}, nullptr},
        {"off with modules",
         [](ProcSpec& p) {
             // The main switch wins over the modules: two are on, yet nothing is sent.
             p.on = false;
             p.hpOn = p.noiseOn = true;
         },
         nullptr},
        {"clean only", [](ProcSpec& p) { p.noiseOn = true; }, R"({"enabled":true,"preset":false,"clean":"gentle"})"},
        {"noise off sends clean off",
         [](ProcSpec& p) {
             // The strength stays Firm in the settings, but with noise reduction off the engine is
             // told "off".
             p.clean = CleanMode::Firm;
             p.hpOn = true;
         },
         R"({"enabled":true,"preset":false,"clean":"off","highpass_hz":80.0})"},
        {"custom sends attenuation",
         [](ProcSpec& p) {
             // The attenuation accompanies only the custom strength; the gentle case above sends
             // none.
             p.noiseOn = true;
             p.clean = CleanMode::Custom;
             p.cleanDb = 30;
         },
         R"({"enabled":true,"preset":false,"clean":"custom","clean_atten_db":30.0})"},
        {"custom without noise",
         [](ProcSpec& p) {
             // Custom without noise reduction again sends "off", and the attenuation is left out
             // with it.
             p.clean = CleanMode::Custom;
             p.peakOn = true;
         },
         R"({"enabled":true,"preset":false,"clean":"off","peak_ceiling_db":-1.0})"},
        {"equaliser",
         [](ProcSpec& p) {
             // Only the gain is set here, so the frequency of 2500 and the Q of 0.7 are the
             // defaults, sent along whenever the equaliser is on.
             p.eqOn = true;
             p.eqGainDb = -3;
         },
         R"({"enabled":true,"preset":false,"clean":"off","voice_space_db":-3.0,"eq_hz":2500.0,
             "eq_q":0.7})"},
        {"compressor", [](ProcSpec& p) { p.compOn = true; },
         R"({"enabled":true,"preset":false,"clean":"off","compressor":{"threshold_db":-20.0,
             "ratio":2.5,"attack_ms":10.0,"release_ms":150.0,"knee_db":6.0}})"},
    };
    for (const Case& c : cases) {
        ProcSpec p;
        c.set(p);
        expectChain(p.engineChain(), c.chain, c.name);
    }
}

TEST(TrackProc, LegacyDialogueDerivation) {
    // The track has no settings of its own. The chain switch supplies the high-pass, compressor
    // and peak modules, the gentle strength the noise reduction, and the equaliser stays off.
    const Track t = Track::fromJson(minimalTrackJson()).value();
    const ProcSpec p = t.effectiveProc();
    EXPECT_TRUE(p.on && p.noiseOn && p.hpOn && p.compOn && p.peakOn);
    EXPECT_FALSE(p.eqOn);
    EXPECT_EQ(p.clean, CleanMode::Gentle);
    EXPECT_EQ(p.hpHz, 80);
    // A dialogue chain is spelled out module by module with "preset" false, unlike the chains of
    // the other roles tested below.
    expectChain(t.engineChain(std::nullopt),
                R"({"enabled":true,"preset":false,"clean":"gentle","highpass_hz":80.0,
                  "compressor":{"threshold_db":-20.0,"ratio":2.5,"attack_ms":10.0,
                  "release_ms":150.0,"knee_db":6.0},"peak_ceiling_db":-1.0})",
                "legacy dialogue");
}

TEST(TrackProc, LegacyChainsByRole) {
    struct Case {
        const char* name;
        Track track;
        bool active;
        const char* chain;
    };
    // For music, effects and unassigned tracks the chain switch alone is sent as "preset" true,
    // without module values. Cleaning without the switch sends "preset" false and its own values;
    // the 12.0 is the default attenuation, as legacy sets none.
    const std::vector<Case> cases{
        {"new track", legacy(Role::Dialogue, false), false, nullptr},
        {"music chain", legacy(Role::Music, true), true, R"({"enabled":true,"preset":true,"clean":"off"})"},
        {"sfx chain", legacy(Role::Sfx, true), true, R"({"enabled":true,"preset":true,"clean":"off"})"},
        {"sfx nothing", legacy(Role::Sfx, false), false, nullptr},
        {"unassigned chain", legacy(Role::Unassigned, true), true, R"({"enabled":true,"preset":true,"clean":"off"})"},
        {"music custom clean", legacy(Role::Music, false, CleanMode::Custom), true,
         R"({"enabled":true,"preset":false,"clean":"custom","clean_atten_db":12.0})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.track.procActive(), c.active) << c.name;
        expectChain(c.track.engineChain(std::nullopt), c.chain, c.name);
    }
    // Active although its derived settings switch nothing on.
    EXPECT_TRUE(legacy(Role::Unassigned, true).effectiveProc().activeModules().isEmpty());
    // The derived settings give the role's modules, the equaliser at -3 for music and the peak
    // module for effects, while the chain sent for these tracks carries just the preset flag.
    const ProcSpec music = legacy(Role::Music, true).effectiveProc();
    EXPECT_TRUE(music.eqOn);
    EXPECT_EQ(music.eqGainDb, -3);
    EXPECT_FALSE(music.peakOn);
    EXPECT_TRUE(legacy(Role::Sfx, true).effectiveProc().peakOn);
}

TEST(TrackProc, OverrideAndOwnSettings) {
    ProcSpec hp;
    hp.hpOn = true;
    const char* hpChain = R"({"enabled":true,"preset":false,"clean":"off","highpass_hz":80.0})";
    Track music = legacy(Role::Music, true);
    // Settings passed to engineChain replace what the track would derive, so the preset flag of
    // the music chain is gone.
    expectChain(music.engineChain(hp), hpChain, "music override");
    // Own settings end the derivation even when they switch nothing on: the chain field is still
    // true, but no chain is sent and the track is not active.
    music.proc = ProcSpec{}; // processing on, no module
    expectChain(music.engineChain(std::nullopt), nullptr, "music own settings");
    EXPECT_FALSE(music.procActive());
    // The override also gives a chain to a track that would otherwise send none.
    expectChain(legacy(Role::Dialogue, false).engineChain(hp), hpChain, "dialogue override");
}

TEST(TrackNames, CommonBaseOfPairs) {
    struct Case {
        const char* left;
        const char* right;
        std::optional<QString> base;
    };
    // The last letters must be L and R in that order, in either case. The rests are compared
    // before separators are trimmed: "Dialog_L" and "Dialog_R" both leave "Dialog_", which becomes
    // "Dialog", while "Pad " and "Pad-" already differ.
    const std::vector<Case> cases{
        {"Dialog_L", "Dialog_R", "Dialog"},
        {"Mic L", "Mic R", "Mic"},
        {"amb.l", "amb.r", "amb"},
        {"Șoaptă L", "Șoaptă R", "Șoaptă"},
        {"L", "R", std::nullopt},           // nothing left
        {"_L", "_R", std::nullopt},         // nothing left after trimming
        {"Bass R", "Bass L", std::nullopt}, // the left name must end in L
        {"AL", "BR", std::nullopt},         // the rests differ
        {"Pad L", "Pad-R", std::nullopt},   // the rests differ
        {"Mic L", "Mic  R", std::nullopt},  // lengths differ
        {"", "", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(Track::commonBase(c.left, c.right), c.base) << c.left << " / " << c.right;
}

TEST(TrackNames, TitlesAndShortNames) {
    Track whole = legacy(Role::Dialogue, false);
    whole.url = QUrl::fromLocalFile("/work/copy.wav");
    // Names come from the source and not from the working copy in url. Only the last extension is
    // cut, so ".take" stays.
    whole.source = QUrl::fromLocalFile("/media/Interviu 2.take.aif");
    EXPECT_EQ(whole.title(Lang::en), "Interviu 2.take");
    EXPECT_EQ(whole.trackName(Lang::en), "Interviu 2.take");
    whole.label = "";
    EXPECT_EQ(whole.trackName(Lang::en), "Interviu 2.take"); // empty label ignored
    // For a track that takes a whole file, the label changes the track name but not the title,
    // which keeps naming the file.
    whole.label = "Dialog A";
    EXPECT_EQ(whole.title(Lang::en), "Interviu 2.take");
    EXPECT_EQ(whole.trackName(Lang::en), "Dialog A");
    EXPECT_FALSE(whole.channelIdentity());

    Track pair = legacy(Role::Music, false);
    pair.url = QUrl::fromLocalFile("/media/poly.wav");
    // Channels are counted from 0 in the record and from 1 in texts, so 2 and 3 are shown as 3+4.
    pair.channel = 2;
    pair.channelR = 3;
    EXPECT_EQ(pair.pairLabel(Lang::en), "Channel 3+4");
    EXPECT_EQ(pair.pairLabel(Lang::ro), "Canal 3+4");
    EXPECT_EQ(pair.pairLabel(Lang::es), "Canal 3+4");
    EXPECT_EQ(pair.title(Lang::en), "poly · Channel 3+4");
    // Once both channels have names with a common base, that base takes the place of the numbers
    // in the name and the title. The channel identity keeps to numbers.
    pair.channelName = "Mic L";
    pair.channelNameR = "Mic R";
    pair.channelCount = 8;
    EXPECT_EQ(pair.trackName(Lang::en), "Mic");
    EXPECT_EQ(pair.title(Lang::en), "poly · Mic");
    EXPECT_EQ(pair.channelIdentity(), QString("c3+4 / 8"));

    Track single = legacy(Role::Sfx, false);
    single.url = QUrl::fromLocalFile("/media/poly.wav");
    // Channel 0 is a real channel and must not be taken for an unset one: it reads as 1.
    single.channel = 0;
    EXPECT_EQ(single.channelIdentity(), QString("c1"));
    // The count of channels is added only when it is known.
    single.channelCount = 6;
    EXPECT_EQ(single.channelIdentity(), QString("c1 / 6"));
    EXPECT_EQ(single.trackName(Lang::en), "Channel 1");
    EXPECT_EQ(single.title(Lang::en), "poly · Channel 1");
    // A track without a right channel has no pair label: the text is empty.
    EXPECT_EQ(single.pairLabel(Lang::en), "");
    // The title prefers the label, then the channel's name, then its number; the lines below climb
    // that order one step at a time.
    single.channelName = "Boom";
    EXPECT_EQ(single.title(Lang::en), "poly · Boom");
    single.label = "Resolve A3";
    EXPECT_EQ(single.title(Lang::en), "poly · Resolve A3");
}

TEST(MixPresets, TableAndCurrent) {
    const std::vector<MixPreset>& all = MixPreset::all();
    // The size is asserted first because the lines below index the presets directly, and so depend
    // on their order.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].id, "off");
    EXPECT_EQ(all[0].settings, MasterSettings{});
    EXPECT_EQ(L(all[1].name, Lang::en), "Dialogue over music");
    EXPECT_EQ(all[2].settings.targetLufs, -23);
    EXPECT_EQ(all[3].settings.depthDb, -6);
    EXPECT_EQ(all[3].settings.targetLufs, 0);
    EXPECT_EQ(all[3].settings.releaseMs, 1200);

    // Gives "custom" when no preset matches, so that each case can be compared as plain text.
    const auto idOf = [](const MasterSettings& m) {
        const std::optional<MixPreset> p = MixPreset::current(m);
        return p ? p->id : QString("custom");
    };
    // Every preset must be found from its own settings, which fails as soon as two presets share
    // the same values.
    for (const MixPreset& p : all) EXPECT_EQ(idOf(p.settings), p.id);
    // With the master off the other values do not matter: the settings of another preset still
    // read as "off".
    MasterSettings changedOff = all[2].settings;
    changedOff.on = false;
    EXPECT_EQ(idOf(changedOff), "off");
    // With the master on, one changed value is enough to leave the preset.
    MasterSettings film = all[2].settings;
    film.depthDb = -8;
    EXPECT_EQ(idOf(film), "custom");
    // The three keys left out take defaults that agree with the preset, so such settings are still
    // recognised.
    EXPECT_EQ(
        idOf(MasterSettings::fromJson(Json::parse(
                                          R"({"on":true,"duck":true,"depth":-9,"balance":true,"target":-16,"ceiling":-1,
                      "attackMs":40,"holdMs":300,"releaseMs":700})"))
                 .value()),
        "voice");
}

TEST(ProcVariant, LettersAndNames) {
    std::vector<ProcVariant> vs;
    EXPECT_EQ(ProcVariant::nextId(vs), QString("A"));
    vs.push_back({"A", "a", {}});
    vs.push_back({"C", "c", {}});
    // The first free letter is given, not the one after the last: with A and C taken it is B.
    EXPECT_EQ(ProcVariant::nextId(vs), QString("B"));
    // These six bring the list to eight variants, A to H, so no letter is left and nextId gives
    // none.
    for (const char* id : {"B", "D", "E", "F", "G", "H"}) vs.push_back({id, id, {}});
    ASSERT_EQ(vs.size(), std::size_t(ProcVariant::kMaxPerTrack));
    EXPECT_FALSE(ProcVariant::nextId(vs));
    EXPECT_EQ(ProcVariant::defaultName("B", Lang::en), "Variant B");
    EXPECT_EQ(ProcVariant::defaultName("B", Lang::ro), "Varianta B");
    EXPECT_EQ(ProcVariant::defaultName("B", Lang::es), "Variante B");

    // A default name, in whichever language it was given, shows in the
    // editor's; any other name stays as it is.
    struct Case {
        const char* id;
        const char* name;
        const char* en;
        const char* ro;
    };
    // A name is translated only when it is exactly the default for the variant's own letter.
    // "Varianta A" on variant B, a changed case or added words make it the editor's own name,
    // shown unchanged in both languages.
    const Case cases[] = {
        {"A", "Varianta A", "Variant A", "Varianta A"},
        {"C", "Variante C", "Variant C", "Varianta C"},
        {"B", "Variant B", "Variant B", "Varianta B"},
        {"B", "Varianta A", "Varianta A", "Varianta A"}, // another variant's default: the editor's own
        {"A", "Varianta A mai caldă", "Varianta A mai caldă", "Varianta A mai caldă"},
        {"A", "varianta a", "varianta a", "varianta a"},
        {"A", "Voce caldă", "Voce caldă", "Voce caldă"},
    };
    for (const Case& c : cases) {
        const ProcVariant v{c.id, QString::fromUtf8(c.name), {}};
        EXPECT_EQ(v.shownName(Lang::en), QString::fromUtf8(c.en)) << c.name;
        EXPECT_EQ(v.shownName(Lang::ro), QString::fromUtf8(c.ro)) << c.name;
    }
}
