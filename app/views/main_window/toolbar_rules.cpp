/*
 * Reads the project model into a few plain values and turns those into the toolbar's labels, icons
 * and help text. of() is where the model is read; the functions after it see just the snapshot or
 * flags they are given, plus the language. A snapshot does not follow the model, so the toolbar
 * needs a new one after a change.
 */
#include "views/main_window/toolbar_rules.h"

#include "model/mix_export.h"
#include "model/project_model.h"
#include "model/send_state.h"
#include "model/transport.h"
#include "model/video_part.h"

namespace zuvo::app {

ToolbarFacts ToolbarFacts::of(const ProjectModel& model) {
    ToolbarFacts f;
    f.hasTracks = !model.tracks().empty();
    f.hasVideoRef = model.videoPart().monitor().ref().has_value();
    f.playhead = model.transport().playhead();
    f.playing = model.transport().playing();
    f.exporting = model.mixExport().exporting();
    // Both tests are needed: a project may have no link, and a link may lack an origin frame.
    // sendShown and exportProminent depend on the result.
    f.resolveOrigin = model.resolveRef() && model.resolveRef()->originFrame;
    f.sendBusy = model.send().card() && model.send().card()->busy();
    return f;
}

QString ToolbarRules::playLabel(const ToolbarFacts& f, bool compact, Lang lang) {
    if (compact) return {};
    return L(f.playing ? K::stop : K::play, lang);
}

QString ToolbarRules::playIcon(const ToolbarFacts& f) {
    return f.playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
}

QString ToolbarRules::exportLabel(const ToolbarFacts& f, bool compact, Lang lang) {
    // Checked before compact, so a running export keeps its full text in both modes.
    if (f.exporting) return L(K::exporting, lang);
    return compact ? QStringLiteral("WAV") : L(K::exportBtn, lang);
}

QString ToolbarRules::sendLabel(bool compact, Lang lang) {
    return compact ? QStringLiteral("Resolve") : L(K::resolveBackItem, lang);
}

QString ToolbarRules::importLabel(bool compact, Lang lang) { return compact ? QString() : L(K::importFiles, lang); }

QString ToolbarRules::inspectorHelp(bool hidden, Lang lang) {
    if (hidden)
        return tr3(lang, QStringLiteral("Arată inspectorul"), QStringLiteral("Show inspector"),
                   QStringLiteral("Mostrar inspector"));
    return tr3(lang, QStringLiteral("Ascunde inspectorul"), QStringLiteral("Hide inspector"),
               QStringLiteral("Ocultar inspector"));
}

} // namespace zuvo::app
