/*
 * Checks how track and master processing settings are decoded, derived and written back, by
 * comparing the model's results with values written out by hand here. Old-format JSON and tracks
 * built in memory are turned into processing specs and engine chains, then tracks, a master and a
 * whole project go through JSON and back. Each step appends a message to one shared list of
 * failures and the run normally carries on, so a single run can report several faults. The bytes
 * of the project that survived the memory round trip feed the file round trip. The outcome then
 * becomes a result file, a printed line and an exit status, in that order.
 */
#include "checks/proc_check.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "checks/check_text.h"
#include "checks/end_process.h"
#include "model/records/master_settings.h"
#include "model/records/project_file.h"
#include "model/records/track.h"

namespace zuvo::app::checks {

namespace {

// Has no "proc" or "variants" key, so the processing must be derived from "chain", "clean" and
// "cleanDb".
const char* const kLegacyTrack = R"({"id":"d","url":"file:///tmp/x.wav","role":"dialogue","startSample":0,)"
                                 R"("gainDb":0,"mute":false,"solo":false,"chain":true,"clean":"gentle","cleanDb":12})";
// Leaves out the limiter switch and the two balance levels; legacyMaster checks what the decoder
// fills in for them.
const char* const kLegacyMaster = R"({"on":true,"duck":true,"depth":-9,"balance":true,"target":-16,"ceiling":-1,)"
                                  R"("attackMs":40,"holdMs":300,"releaseMs":700})";

QString dump(const Json& j) { return QString::fromStdString(j.dump()); }
// Tells a missing value from a present one in failure messages: "nil" against "Optional(...)".
QString dump(const std::optional<Json>& j) {
    return j ? QStringLiteral("Optional(%1)").arg(dump(*j)) : QStringLiteral("nil");
}
QString dump(const ProcSpec& s) { return QStringLiteral("ProcSpec") + dump(s.toJson()); }
QString dump(const std::optional<ProcSpec>& s) {
    return s ? QStringLiteral("Optional(%1)").arg(dump(*s)) : QStringLiteral("nil");
}
QString dump(const MasterSettings& m) { return QStringLiteral("MasterSettings") + dump(m.toJson()); }

// The order of the tests matters: presence, then type, then value. A missing key or a value of
// another type gives false before the typed read is reached.
bool isText(const Json& c, const char* key, const char* value) {
    return c.contains(key) && c[key].is_string() && c[key].get<std::string>() == value;
}
// Accepts integers and floating-point numbers alike, so 80 and 80.0 both match. The comparison is
// exact, with no tolerance.
bool isNumber(const Json& c, const char* key, double value) {
    return c.contains(key) && c[key].is_number() && c[key].get<double>() == value;
}
bool isBool(const Json& c, const char* key, bool value) {
    return c.contains(key) && c[key].is_boolean() && c[key].get<bool>() == value;
}

// Assigns neither proc nor variants, so a track used as returned tests what the model derives from
// the role, the chain flag and the clean mode.
Track memoryTrack(const char* id, Role role, bool chain, CleanMode clean) {
    Track t;
    t.id = QString::fromLatin1(id);
    t.url = QUrl::fromLocalFile(QStringLiteral("/tmp/x.wav"));
    t.role = role;
    t.chain = chain;
    t.clean = clean;
    return t;
}

// The baseline that other specs are cut down from. Since each module starts switched on, a key
// missing from the chain can be put down to the one flag a test cleared.
ProcSpec allOn() {
    ProcSpec s;
    s.on = s.noiseOn = s.hpOn = s.compOn = s.eqOn = s.peakOn = true;
    s.clean = CleanMode::Gentle;
    s.cleanDb = 12;
    s.hpHz = 80;
    s.compThresholdDb = -20, s.compRatio = 2.5, s.compAttackMs = 10, s.compReleaseMs = 150, s.compKneeDb = 6;
    s.eqGainDb = 0, s.eqHz = 2500, s.eqQ = 0.7;
    s.peakCeilingDb = -1;
    return s;
}

// Keeps high-pass, compressor and peak on. As a variant it differs from the track's own proc, for
// example in the -20 dB threshold against -26 in trackRoundTrip, so swapping the two in decoding
// would show.
ProcSpec dialoguePreset() {
    ProcSpec s = allOn();
    s.noiseOn = false;
    s.eqOn = false;
    return s;
}

// The overall switch stays on, so an absent chain must follow from the module flags alone.
ProcSpec noModule() {
    ProcSpec s = allOn();
    s.noiseOn = s.hpOn = s.compOn = s.eqOn = s.peakOn = false;
    return s;
}

// Serves as both the written and the expected value. The target, ceiling, limiter and balance
// levels differ from those legacyMaster expects (-18 against -16, limiter off against on), so a
// field that fell back to the old-format value on decoding would be noticed.
MasterSettings expectedMaster() {
    MasterSettings m;
    m.on = true, m.duck = true, m.depthDb = -9, m.balance = true, m.targetLufs = -18, m.ceilingDbtp = -2;
    m.attackMs = 40, m.holdMs = 300, m.releaseMs = 700, m.limiterOn = false, m.balMusicLu = -14, m.balSfxLu = -6;
    return m;
}

// Goes through the track, so derivation from the old fields is covered too; moduleSwitches asks a
// ProcSpec directly instead.
std::optional<Json> chain(const Track& t) { return t.engineChain(std::nullopt); }

QByteArray encoded(const Json& j) { return QByteArray::fromStdString(j.dump()); }

// Steps 1-6; false when the run ends at once (no chain for the legacy track).
bool legacyTrack(QStringList& fails) {
    const Decoded<Track> decoded = decodeJson<Track>(kLegacyTrack);
    // An undecodable track is recorded but still returns true, because the later steps build their
    // own data and can run without it.
    if (!decoded) {
        fails << QStringLiteral("proiectul vechi nu se decodează");
        return true;
    }
    const Track& t = *decoded;
    if (t.proc || t.variants) fails << QStringLiteral("vechi: proc/variants trebuiau să lipsească");
    const ProcSpec p = t.effectiveProc();
    // Expected derivation: the chain flag stands for high-pass, compressor and peak, "gentle" for
    // noise reduction, and the equaliser stays off.
    if (!(p.on && p.noiseOn && p.hpOn && p.compOn && p.peakOn && !p.eqOn && p.clean == CleanMode::Gentle))
        fails << QStringLiteral("vechi: derivare greșită ") + dump(p);
    const auto c = chain(t);
    if (!c) {
        fails << QStringLiteral("vechi: fără lanț");
        return false;
    }
    if (!(isText(*c, "clean", "gentle") && isNumber(*c, "highpass_hz", 80) && isNumber(*c, "peak_ceiling_db", -1) &&
          isBool(*c, "preset", false)))
        fails << QStringLiteral("vechi: lanț ") + dump(*c);
    // Filled only when the key holds an object, so a missing or malformed compressor fails the
    // test below and prints as "nil".
    std::optional<Json> comp;
    if (c->contains("compressor") && (*c)["compressor"].is_object()) comp = (*c)["compressor"];
    if (!(comp && isNumber(*comp, "threshold_db", -20) && isNumber(*comp, "ratio", 2.5) &&
          isNumber(*comp, "attack_ms", 10) && isNumber(*comp, "release_ms", 150) && isNumber(*comp, "knee_db", 6)))
        fails << QStringLiteral("vechi: compresor ") + dump(comp);
    return true;
}

void legacyChains(QStringList& fails) {
    // 7: clean-up only
    Track d = memoryTrack("d", Role::Dialogue, false, CleanMode::Firm);
    // With the chain flag off and clean-up at Firm, a chain must still exist, but carry none of
    // the high-pass, compressor or peak keys.
    if (const auto c = chain(d); !c) fails << QStringLiteral("clean-only: fără lanț");
    else if (c->contains("highpass_hz") || c->contains("compressor") || c->contains("peak_ceiling_db") ||
             !isText(*c, "clean", "firm"))
        fails << QStringLiteral("clean-only: ") + dump(*c);
    // 8: a new project's track
    d.clean = CleanMode::Off;
    // The same track with clean-up off as well: nothing is left to process, and both the chain and
    // procActive must say so.
    if (chain(d) || d.procActive()) fails << QStringLiteral("proiect nou: nu trebuia să aibă procesare");
    // 9: legacy music
    const Track m = memoryTrack("m", Role::Music, true, CleanMode::Off);
    // Old music is expected to ask for the preset and name no high-pass value, unlike the dialogue
    // track above, whose chain has preset false and explicit numbers.
    if (const auto c = chain(m); !c) fails << QStringLiteral("muzică: fără lanț");
    else if (!isBool(*c, "preset", true) || !isText(*c, "clean", "off") || c->contains("highpass_hz"))
        fails << QStringLiteral("muzică: ") + dump(*c);
}

void moduleSwitches(QStringList& fails) {
    // Pairs a module's flag with the chain key that must vanish when it is cleared. For example,
    // clearing hpOn must remove "highpass_hz" while the chain itself remains. The noise row has to
    // stay first, since the loop treats the first row differently.
    const struct {
        bool ProcSpec::*flag;
        const char* key;
    } rows[] = {
        {&ProcSpec::noiseOn, "clean_atten_db"}, {&ProcSpec::hpOn, "highpass_hz"},
        {&ProcSpec::compOn, "compressor"},      {&ProcSpec::eqOn, "voice_space_db"},
        {&ProcSpec::peakOn, "peak_ceiling_db"},
    };
    bool first = true;
    for (const auto& row : rows) {
        ProcSpec s = allOn();
        s.*row.flag = false;
        const auto c = s.engineChain();
        const QString key = QString::fromLatin1(row.key);
        if (!c) {
            fails << key + QStringLiteral(": fără lanț cu celelalte module pornite");
        } else {
            // Noise reduction is judged by "clean" reading "off", not by a missing key; its table
            // key appears only in the message for a missing chain.
            if (first) {
                if (!isText(*c, "clean", "off")) {
                    std::optional<Json> clean;
                    if (c->contains("clean")) clean = (*c)["clean"];
                    fails << QStringLiteral("zgomot oprit dar clean=") + dump(clean);
                }
            } else if (c->contains(row.key)) {
                fails << QStringLiteral("modulul ") + key + QStringLiteral(" a rămas în specificație");
            }
            if (!isBool(*c, "preset", false)) fails << QStringLiteral("preset trebuia să fie fals");
        }
        first = false;
    }
    // All module flags are still set here, so this shows that the overall switch overrides them,
    // both in the chain and in the list of active modules.
    ProcSpec off = allOn();
    off.on = false;
    if (off.engineChain() || !off.activeModules().isEmpty())
        fails << QStringLiteral("procesare oprită: tot se trimite lanț");
    if (noModule().engineChain()) fails << QStringLiteral("niciun modul: nu trebuia lanț");
}

void trackRoundTrip(QStringList& fails) {
    Track r = memoryTrack("r", Role::Dialogue, false, CleanMode::Off);
    r.startSample = 4800;
    // Zero is a real value, distinct from an absent one and from startSample. The test after
    // decoding compares with an optional holding 0, so a decoder that drops zeros fails.
    r.startDefault = 0;
    ProcSpec p = r.effectiveProc();
    p.compThresholdDb = -26;
    p.eqOn = true;
    p.eqGainDb = -3.5;
    r.proc = p;
    r.variants = std::vector<ProcVariant>{{QStringLiteral("A"), QStringLiteral("Varianta A"), dialoguePreset()}};
    const Decoded<Track> decoded = decodeJson<Track>(encoded(r.toJson()));
    if (!decoded) {
        fails << QStringLiteral("Codable: eșec");
        return;
    }
    const Track& back = *decoded;
    // Compares the whole track but prints only proc, so the message may show nothing odd when
    // another field is the one that changed.
    if (!(back == r)) fails << QStringLiteral("Codable: nu se păstrează (") + dump(back.proc) + QLatin1Char(')');
    if (back.startDefault != std::optional<std::int64_t>(0)) fails << QStringLiteral("startDefault nu se păstrează");
}

// Once a derived spec is edited and stored in proc, it must win over the old fields: the chain
// flag is still true, yet the compressor must stay off, while the 20 dB custom clean-up taken over
// from the track is kept.
void materialised(QStringList& fails) {
    Track o = memoryTrack("o", Role::Dialogue, true, CleanMode::Custom);
    o.cleanDb = 20;
    ProcSpec p = o.effectiveProc();
    p.compOn = false;
    o.proc = p;
    const ProcSpec e = o.effectiveProc();
    if (!(e.hpOn && e.peakOn && !e.compOn && e.noiseOn && e.clean == CleanMode::Custom && e.cleanDb == 20))
        fails << QStringLiteral("materializare: ") + dump(e);
}

void legacyMaster(QStringList& fails) {
    const Decoded<MasterSettings> decoded = decodeJson<MasterSettings>(kLegacyMaster);
    if (!decoded) {
        fails << QStringLiteral("master vechi nu se decodează");
        return;
    }
    const MasterSettings& m = *decoded;
    // Limiter on, -12 and -8 are the values expected for the keys the old JSON lacks; -16 and -1
    // must come from the JSON itself.
    if (!(m.limiterOn && m.balMusicLu == -12 && m.balSfxLu == -8 && m.on && m.balance && m.targetLufs == -16 &&
          m.ceilingDbtp == -1))
        fails << QStringLiteral("master vechi: ") + dump(m);
}

void legacyOthers(QStringList& fails) {
    // The size test pins the chain to exactly three keys, so an extra module key sneaking in is
    // caught even if "preset" and "clean" are right.
    if (const auto c = chain(memoryTrack("ms", Role::Music, true, CleanMode::Off)); !c)
        fails << QStringLiteral("muzică veche: fără lanț");
    else if (!isBool(*c, "preset", true) || !isText(*c, "clean", "off") || c->size() != 3)
        fails << QStringLiteral("muzică veche: ") + dump(*c);
    if (chain(memoryTrack("fx", Role::Sfx, false, CleanMode::Off)))
        fails << QStringLiteral("efecte vechi fără lanț: trebuia None");
    if (const auto c = chain(memoryTrack("fx1", Role::Sfx, true, CleanMode::Off)); !c)
        fails << QStringLiteral("efecte vechi cu lanț: fără lanț");
    else if (!isBool(*c, "preset", true)) fails << QStringLiteral("efecte vechi cu lanț: ") + dump(*c);
}

// Gives the three roles different settings and variant counts (two, one, none), so that mixed-up
// tracks or lost variants show after decoding.
std::vector<Track> projectTracks() {
    Track pd = memoryTrack("pd", Role::Dialogue, false, CleanMode::Off);
    ProcSpec p = pd.effectiveProc();
    p.noiseOn = true, p.eqOn = true, p.eqGainDb = -1.5;
    pd.proc = p;
    pd.variants = std::vector<ProcVariant>{{QStringLiteral("A"), QStringLiteral("A"), p},
                                           {QStringLiteral("B"), QStringLiteral("B"), dialoguePreset()}};
    Track pm = memoryTrack("pm", Role::Music, false, CleanMode::Off);
    // p is reused but assigned afresh from each track, so no edit made for the previous role
    // carries over.
    p = pm.effectiveProc();
    p.on = true, p.compOn = true, p.compThresholdDb = -18, p.eqOn = true, p.eqGainDb = -3;
    pm.proc = p;
    pm.variants = std::vector<ProcVariant>{{QStringLiteral("A"), QStringLiteral("Muzică A"), p}};
    Track px = memoryTrack("px", Role::Sfx, false, CleanMode::Off);
    p = px.effectiveProc();
    p.on = true, p.peakOn = true, p.peakCeilingDb = -3;
    px.proc = p;
    return {pd, pm, px};
}

// Step 19; the encoded project, or none when the round trip failed.
std::optional<QByteArray> projectRoundTrip(QStringList& fails, const std::vector<Track>& tracks) {
    ProjectFile file;
    file.tracks = tracks;
    file.master = expectedMaster();
    const QByteArray bytes = encoded(file.toJson());
    const Decoded<ProjectFile> decoded = ProjectFile::decode(bytes);
    if (!decoded) {
        fails << QStringLiteral("proiect: rotunjire Codable eșuată");
        return std::nullopt;
    }
    const ProjectFile& back = *decoded;
    if (back.tracks != tracks) fails << QStringLiteral("proiect: pistele nu se păstrează");
    if (!(back.master == expectedMaster()))
        fails << QStringLiteral("proiect: Master nu se păstrează ") + dump(back.master);
    // Returns 0 for a missing track or one without variants, so the counts can be compared even
    // when decoding lost tracks.
    const auto count = [&](std::size_t i) -> std::size_t {
        return i < back.tracks.size() && back.tracks[i].variants ? back.tracks[i].variants->size() : 0;
    };
    if (count(0) != 2 || count(1) != 1) fails << QStringLiteral("proiect: variantele A/B nu se păstrează");
    // The size is tested before tracks 1 and 2 are indexed, and each proc before it is
    // dereferenced.
    const bool modules = back.tracks.size() >= 3 && back.tracks[1].proc && back.tracks[1].proc->eqGainDb == -3 &&
                         back.tracks[2].proc && back.tracks[2].proc->peakCeilingDb == -3;
    if (!modules) fails << QStringLiteral("proiect: parametrii modulelor Muzică/Efecte");
    // Returned even when differences were recorded above; only a failed decode withholds the bytes
    // and so skips the file step.
    return bytes;
}

void fileRoundTrip(CheckResult& result, const std::vector<Track>& tracks, const QByteArray& bytes) {
    const auto root = envVar("ZUVO_STORAGE_ROOT");
    // Without the environment variable the file step is skipped and no failure is recorded.
    if (!root) return;
    const QString path = *root + QStringLiteral("/evidence/b21/persist/roundtrip.zuvo");
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The project as read back from the file; nothing when writing, reading
    // or decoding it failed.
    const std::optional<ProjectFile> back = [&]() -> std::optional<ProjectFile> {
        QFile out(path);
        // A short write counts as failure. A directory that could not be created also surfaces
        // here, when the open fails.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
            return std::nullopt;
        // Closing flushes buffered bytes; without it the second QFile could read an incomplete
        // project.
        out.close();
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) return std::nullopt;
        Decoded<ProjectFile> doc = ProjectFile::decode(in.readAll());
        if (!doc) return std::nullopt;
        return std::move(doc).value();
    }();
    if (!back) {
        result.fails << QStringLiteral("proiect: scriere/citire fișier eșuată");
        return;
    }
    if (back->tracks != tracks || !(back->master == expectedMaster()))
        result.fails << QStringLiteral("proiect: nu se păstrează după fișier");
    // Reached once the file was read and decoded, even if its contents differed, so the path is
    // there to inspect.
    result.rest["fișier"] = path.toStdString();
}

} // namespace

CheckResult procCheck() {
    CheckResult result;
    // Without a chain for the old track the remaining steps are skipped and the failures so far
    // are the result.
    if (!legacyTrack(result.fails)) return result;
    legacyChains(result.fails);
    moduleSwitches(result.fails);
    trackRoundTrip(result.fails);
    materialised(result.fails);
    legacyMaster(result.fails);
    legacyOthers(result.fails);
    const auto tracks = projectTracks();
    if (const auto bytes = projectRoundTrip(result.fails, tracks)) fileRoundTrip(result, tracks, *bytes);
    result.rest["verificări"] = 9;
    return result;
}

FrameReport procReport(const CheckResult& result, const QString& out) {
    // Starts from an empty object when no step stored extra data, so "fails" and "ok" can always
    // be added.
    Json doc = result.rest.is_object() ? result.rest : Json::object();
    doc["fails"] = textArray(result.fails);
    doc["ok"] = result.fails.isEmpty();
    FrameReport report;
    // A write error is reported on its own; the status below depends only on the check's failures.
    if (const auto written = writeResultFile(out, doc); !written)
        report.errors << QStringLiteral("ZUVO: cannot write %1: %2").arg(out, written.error());
    report.lines << (result.fails.isEmpty() ? QStringLiteral("PROC-CHECK OK")
                                            : QStringLiteral("PROC-CHECK EȘEC: ") + listLiteral(result.fails));
    report.status = result.fails.isEmpty() ? 0 : 1;
    return report;
}

void runProcCheck(const QString& out) {
    const auto refusal = resultPathRefusal(out);
    // A refused path skips the checks and the result file, and gives the failure line with status
    // 1.
    const FrameReport report = refusal
                                   ? FrameReport{{QStringLiteral("PROC-CHECK EȘEC: ") + listLiteral({*refusal})}, {}, 1}
                                   : procReport(procCheck(), out);
    for (const QString& line : report.errors) printError(line);
    for (const QString& line : report.lines) printLine(line);
    endProcess(report.status);
}

} // namespace zuvo::app::checks
