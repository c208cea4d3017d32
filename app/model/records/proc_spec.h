#pragma once
// A track's processing settings (the five modules of the clean-up chain) and
// named alternatives of them, with the chain object the engine receives.

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "model/records/json_fields.h"
#include "model/records/record_kinds.h"
#include "shell/core/lang.h"

namespace zuvo::app {

struct ProcSpec {
    bool on = true;       // master switch; off sends no chain
    bool noiseOn = false; // neural clean-up
    OrText<CleanMode> clean = CleanMode::Gentle;
    double cleanDb = 12; // attenuation limit of CleanMode::Custom, dB
    bool hpOn = false;
    double hpHz = 80;
    bool compOn = false;
    double compThresholdDb = -20;
    double compRatio = 2.5; // n:1
    double compAttackMs = 10;
    double compReleaseMs = 150;
    double compKneeDb = 6;
    bool eqOn = false;   // voice-space peaking filter
    double eqGainDb = 0; // negative cuts
    double eqHz = 2500;
    double eqQ = 0.7;
    bool peakOn = false;
    double peakCeilingDb = -1; // dBFS

    bool operator==(const ProcSpec&) const = default;

    // Short names of the modules that run, in chain order.
    QStringList activeModules() const;
    // A switched-on compressor or equaliser has an advanced value off its default.
    bool advancedChanged() const;
    // Takes a clean-up strength; custom starts from the attenuation limit
    // the strength before it implied (gentle 12 dB, firm 100 dB).
    void chooseClean(CleanMode mode);
    // `keeping` with the modules for `role` switched on; nothing switched off.
    static ProcSpec startingSet(const OrText<Role>& role, const ProcSpec& keeping);
    // The engine's chain object for these settings, or nothing.
    std::optional<Json> engineChain() const;

    Json toJson() const;
    static Decoded<ProcSpec> fromJson(const Json& v); // every key required
};

struct ProcVariant {
    QString id; // "A" to "H", unique on its track
    QString name;
    ProcSpec proc;

    static constexpr int kMaxPerTrack = 8;

    bool operator==(const ProcVariant&) const = default;

    // The first letter of "ABCDEFGH" no variant uses, or nothing when all are.
    static std::optional<QString> nextId(const std::vector<ProcVariant>& variants);
    // "Variant A" in the editor's language.
    static QString defaultName(const QString& id, Lang lang);
    // Whether `name` is the name a new variant `id` is given in one of the
    // languages ("Varianta A", "Variant A", "Variante A"). The section
    // offers no renaming, so such a name is the one it gave; any other
    // name (from a file written elsewhere) is the editor's own.
    static bool isDefaultName(const QString& id, const QString& name);
    // The name in `lang`: a default name in that language, any other as
    // it is. The stored name never changes.
    QString shownName(Lang lang) const;

    Json toJson() const;
    static Decoded<ProcVariant> fromJson(const Json& v);
};

} // namespace zuvo::app
