/*
 * Builds the inspector's content for the selected track and keeps it in step with the model.
 * build() runs once, from the constructor, and leaves a refresher beside the widgets it creates;
 * refresh() runs these to write the track's present values into the same widgets. Edits go the
 * other way, through change(), which commits an edited copy of the track, or through the callbacks
 * in TrackOps. shape() gathers what decides which rows exist, since refreshing alone adds or
 * removes none. The fades asked for live in HeldFades, outside the tab, so that their notes
 * outlast a rebuild.
 */
#include "views/inspector/track_tab.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "base/samples.h"
#include "controls/control.h"
#include "controls/info_button.h"
#include "controls/key_button.h"
#include "controls/level_slider.h"
#include "controls/num_fmt.h"
#include "controls/param_field.h"
#include "controls/reset_button.h"
#include "controls/segmented.h"
#include "model/files/role_library.h"
#include "model/project_model.h"
#include "model/project_roles.h"
#include "model/timeline_span.h"
#include "model/track_lengths.h"
#include "shell/core/text_format.h"
#include "shell/theme/surface.h"
#include "shell/theme/typo.h"
#include "views/common/edit_binding.h"
#include "views/common/name_tip.h"
#include "views/common/tone.h"
#include "views/common/view_fonts.h"
#include "views/common/window_state.h"
#include "views/common/wrap_row.h"
#include "views/inspector/caption.h"
#include "views/inspector/open_state.h"
#include "views/inspector/parts.h"
#include "views/inspector/proc_section.h"

namespace zuvo::app::insp {

namespace {

// The stripe in the role colour beside the identity header.
class RoleStripe : public QWidget {
public:
    explicit RoleStripe(QWidget* parent) : QWidget(parent) {
        setFixedWidth(4);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    // Stores the role and asks for a repaint; the colour itself is looked up in paintEvent, so it
    // follows the palette of the moment.
    void setRole(const OrText<Role>& role) {
        role_ = role;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(roleColour(role_, themePalette(this)));
        painter.drawRoundedRect(QRectF(rect()), 2, 2);
    }

private:
    OrText<Role> role_ = Role::Unassigned;
};

// The track's source goes before its url when both are set, so the header names the source. A URL
// that is not a local file is given whole, as text.
QString fileOf(const Track& t) {
    const QUrl url = t.source ? *t.source : t.url;
    return url.isLocalFile() ? url.toLocalFile() : url.toString();
}

// Joins the parts that exist, so an absent channel identity or file name leaves no stray dot. A
// track with both and a silent channel reads: identity · take.wav · silent badge. Silence in
// either channel is enough for the badge.
QString sourceLine(const Track& t, Lang lang) {
    QStringList parts;
    if (const auto id = t.channelIdentity()) parts << *id;
    const QString name = QFileInfo(fileOf(t)).fileName();
    if (!name.isEmpty()) parts << name;
    if (t.silent.value_or(false) || t.silentR.value_or(false)) parts << L(K::silentBadge, lang);
    return parts.join(QStringLiteral(" · "));
}

// Looks at all tracks and not just the selected one, because the roles are proposed for the whole
// project. One named track without a role is enough.
bool proposeShown(const std::vector<Track>& tracks) {
    return std::any_of(tracks.begin(), tracks.end(),
                       [](const Track& t) { return t.label && !t.label->isEmpty() && t.role == Role::Unassigned; });
}

// Goes through the whole role library on each call, so shape() asks for it only while the channels
// fold is open. A track without a signature can have no saved map.
bool mapSaved(const Track& t) {
    if (!t.structSig) return false;
    const auto maps = RoleLibrary::all();
    return std::any_of(maps.begin(), maps.end(), [&](const RoleMap& m) { return m.signature == *t.structSig; });
}

// A track that already has a right channel is a pair and is never offered a link. For others the
// answer comes from canRelink, and a missing callback means no partner.
std::optional<QString> relinkPartner(const Track& t, const TrackOps& ops) {
    if (t.channelR || !ops.canRelink) return std::nullopt;
    return ops.canRelink(t.id);
}

// Decides whether the channels section exists at all. A saved role map alone does not bring it up,
// although the button to forget the map sits inside it.
bool chanShown(const Track& t, const TrackOps& ops) { return t.channel || t.channelR || relinkPartner(t, ops); }

// Callers pass whether the callback is set, so a button without an operation behind it is shown
// disabled.
KeyButton* chanButton(const QString& label, bool enabled, QWidget* parent) {
    auto* b = new KeyButton(KeyButtonSpec{.label = label, .minWidthPx = 110, .compact = true, .wrap = true}, parent);
    b->setEnabled(enabled);
    return b;
}

} // namespace

} // namespace zuvo::app::insp

namespace zuvo::app {

// The callbacks hold the model by reference, so it must outlive the returned TrackOps and any tab
// that uses them. importResolveNames is not set here; its button stays disabled unless the caller
// adds one. Inside the lambdas, setRole, splitPair and the like are the free functions that take
// the model.
TrackOps modelTrackOps(ProjectModel& model) {
    TrackOps ops;
    ops.setRole = [&model](const QString& id, Role role) { setRole(model, id, role); };
    ops.splitPair = [&model](const QString& id) { splitPair(model, id); };
    ops.relinkPair = [&model](const QString& id) { relinkPair(model, id); };
    ops.canRelink = [&model](const QString& id) { return canRelink(model.tracks(), id); };
    ops.proposeRolesFromNames = [&model] { proposeRolesFromNames(model); };
    ops.forgetRoleMap = [](const QString& sig) { RoleLibrary::forget(sig); };
    ops.procSection = [](WindowState& state, const Track& t) -> QWidget* { return new insp::ProcSection(state, t); };
    ops.procShape = &insp::ProcSection::shape;
    return ops;
}

} // namespace zuvo::app

namespace zuvo::app::insp {

QString levelSummary(const Track& t, Lang lang) {
    // The sign is chosen from the rounded gain and not from the raw one: 0.04 dB rounds to 0 and
    // gets no plus, while 0.06 rounds to 0.1 and shows one.
    const double gain = NumFmt::roundHalfAway(t.gainDb, 1);
    return (gain > 0 ? QStringLiteral("+") : QString()) + NumFmt::format(t.gainDb, 1, lang) + QStringLiteral(" dB · ") +
           NumFmt::format(double(t.startSample) / kProjectRateHz, 3, lang) + QStringLiteral(" s");
}

// Rounds to the nearest sample. Cutting the decimals off would lose a sample whenever the product
// lands just below a whole number, and a value typed again would then move the track.
SamplePos samplesOf(double seconds) { return SamplePos(NumFmt::roundHalfAway(seconds * kProjectRateHz, 0)); }

// The order matters: build() creates the captions empty and fills the list of refreshers, and
// refresh() then gives them their first values.
TrackTab::TrackTab(WindowState& state, const TrackOps& ops, HeldFades& held, QWidget* parent)
    : QWidget(parent), state_(state), ops_(ops), held_(held) {
    build();
    refresh();
}

// Two tracks or states with the same shape need the same rows, so refreshing is enough between
// them; a different shape calls for a new tab. Without a selection the shape is the default one,
// to match the tab's single caption.
TrackShape TrackTab::shape(const WindowState& state, const TrackOps& ops) {
    const auto t = state.selected();
    if (!t) return {};
    const bool shown = chanShown(*t, ops);
    // The proposal and the saved map matter to the layout only while the fold is open, as their
    // buttons do not exist otherwise. The check also spares the look into the role library.
    const bool chanOpen = shown && isOpen(state, QStringLiteral("sec.chan"));
    TrackShape shape{.trackId = t->id,
                     .chanShown = shown,
                     .channel = t->channel.has_value(),
                     .channelR = t->channelR.has_value(),
                     .relink = relinkPartner(*t, ops).has_value(),
                     .propose = chanOpen && proposeShown(state.model().tracks()),
                     .mapSaved = chanOpen && mapSaved(*t)};
    if (ops.procShape) shape.proc = ops.procShape(state, *t);
    return shape;
}

// Looks the track up by the id the tab was built for and not by the selection, so a late edit
// cannot land on a track selected since. Returns a copy, or nothing once the track is gone.
std::optional<Track> TrackTab::current() const {
    for (const Track& t : state_.model().tracks())
        if (t.id == id_) return t;
    return std::nullopt;
}

// The edit works on a copy and reaches the model with the commit alone. If the track has been
// removed in the meantime, the edit is dropped.
void TrackTab::change(const std::function<void(Track&)>& edit) {
    auto t = current();
    if (!t) return;
    edit(*t);
    state_.model().commit(Change::edit(*t));
}

void TrackTab::build() {
    const Lang lang = state_.lang();
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 10, 14, 10);
    stack->setSpacing(10);
    const auto t = state_.selected();
    // Without a track no refresher is registered, so refresh() has nothing to do on this tab.
    if (!t) {
        stack->addWidget(new Caption(L(K::noTrack, lang), Tone::dim, viewFont(12), true, this));
        stack->addStretch(1);
        return;
    }
    id_ = t->id;
    // Fades asked for on another track say nothing about this one. The reset comes before the fade
    // rows are built, since they read it and keep pointers into held_; assigning in place leaves
    // the object where it is.
    if (held_.trackId != id_) held_ = HeldFades{id_};

    // Identity header.
    auto* identity = new QWidget(this);
    auto* ih = new QHBoxLayout(identity);
    ih->setContentsMargins(0, 0, 0, 0);
    ih->setSpacing(8);
    auto* stripe = new RoleStripe(identity);
    ih->addWidget(stripe);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* name = new Caption(QString(), Tone::text, Typo::title(), true, identity);
    name->setObjectName(QStringLiteral("trackName"));
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* source = new Caption(QString(), Tone::dim, Typo::help(), false, identity);
    source->setObjectName(QStringLiteral("sourceLine"));
    names->addWidget(name);
    names->addWidget(source);
    ih->addLayout(names, 1);
    stack->addWidget(identity);
    // The refreshers capture widgets and look the track up again when they run. Capturing the
    // track from above would show the values of the build for as long as the tab lives.
    refreshers_.push_back([this, stripe, name, source] {
        const auto t = current();
        if (!t) return;
        stripe->setRole(t->role);
        name->setText(t->trackName(state_.lang()));
        source->setText(sourceLine(*t, state_.lang()));
        // The line shows just the file's name, so the tip gives the full path.
        setNameTip(source, fileOf(*t));
    });

    // Role switch and hint.
    const QList<Role> roles{Role::Dialogue, Role::Music, Role::Sfx};
    const Palette pal = state_.pal();
    auto* role = new Segmented(SegmentedSpec{{L(K::dialogue, lang), L(K::music, lang), L(K::sfx, lang)},
                                             QList<QColor>{pal.dialogue, pal.music, pal.sfx}},
                               this);
    role->setObjectName(QStringLiteral("roleSwitch"));
    role->setAccessibleName(L(K::role, lang));
    connect(role, &Segmented::chosen, this, [this, roles](int i) {
        if (i < 0 || i >= roles.size()) return;
        const Role r = roles[i];
        // The callback takes the whole job when it is set. The plain edit after it is the fallback
        // and changes nothing but the role.
        if (ops_.setRole) return ops_.setRole(id_, r);
        change([r](Track& t) { t.role = r; });
    });
    stack->addWidget(role, 0, Qt::AlignLeft);
    auto* hint = new Caption(QString(), Tone::dim, viewFont(11), true, this);
    hint->setObjectName(QStringLiteral("roleHint"));
    stack->addWidget(hint);
    refreshers_.push_back([this, role, hint, roles] {
        const auto t = current();
        if (!t) return;
        role->setSelected(Segmented::indexOf(roles, t->role));
        const bool unassigned = t->role == Role::Unassigned;
        hint->setVisible(unassigned);
        // A track that came from a channel gets another explanation than an ordinary track without
        // a role.
        hint->setText(L(t->channel ? K::roleSrcNone : K::unassignedHint, state_.lang()));
    });

    // Level and position.
    auto* levelpos = new FoldSection(state_, QStringLiteral("sec.levelpos"),
                                     tr3(lang, QStringLiteral("Nivel și poziție"), QStringLiteral("Level and position"),
                                         QStringLiteral("Nivel y posición")),
                                     false, 18, 10, this);
    levelpos->setObjectName(QStringLiteral("sec.levelpos"));
    // A closed fold has no body, so its rows and their refreshers are not made. The summary's
    // refresher below is registered either way, because the header is visible in both states.
    if (levelpos->body()) buildLevelRows(levelpos->body());
    refreshers_.push_back([this, levelpos] {
        if (const auto t = current()) levelpos->header()->setSummary(levelSummary(*t, state_.lang()));
    });
    stack->addWidget(levelpos);

    // Channels and names.
    if (chanShown(*t, ops_)) {
        auto* chan = new FoldSection(state_, QStringLiteral("sec.chan"),
                                     tr3(lang, QStringLiteral("Canale și nume"), QStringLiteral("Channels and names"),
                                         QStringLiteral("Canales y nombres")),
                                     false, 18, 8, this);
        chan->setObjectName(QStringLiteral("sec.chan"));
        if (chan->body()) buildChanRows(chan->body(), *t);
        refreshers_.push_back([this, chan] {
            const auto t = current();
            if (!t) return;
            QString summary;
            // The summary tells where a channel's role came from and stays empty for a track
            // without a channel or a recorded source. Whatever is neither Map nor Name reads as
            // manual.
            if (t->channel && t->roleSource) {
                const OrText<RoleSource>& s = *t->roleSource;
                summary = L(s == RoleSource::Map    ? K::roleSrcMap
                            : s == RoleSource::Name ? K::roleSrcName
                                                    : K::roleSrcManual,
                            state_.lang());
            }
            chan->header()->setSummary(summary);
        });
        stack->addWidget(chan);
    }

    // The processing section's place.
    auto* proc = new QWidget(this);
    proc->setObjectName(QStringLiteral("procSlot"));
    auto* procStack = new QVBoxLayout(proc);
    procStack->setContentsMargins(0, 0, 0, 0);
    if (ops_.procSection) {
        QWidget* section = ops_.procSection(state_, *t);
        procStack->addWidget(section);
        // The section is known here as a plain QWidget, so its refresh is called by name. It must
        // therefore stay a slot or invokable method; after a rename this would still compile, and
        // the section would keep its old values.
        refreshers_.push_back([section] { QMetaObject::invokeMethod(section, "refresh"); });
    }
    stack->addWidget(proc);
    stack->addStretch(1);
}

// A time of the track in seconds: a field with its reset.
struct SecondsRowSpec {
    const char* name; // object names <name>Field and <name>Reset
    // The upper limit in seconds; the lower one is 0 for these rows. A fade uses it just until
    // refreshRow finds the track's length or trim.
    double hi;
    double step;
    double fine;
    int decimals;
    int widthPx;
};

// A fade of the track: its row, texts, undo label and field.
struct FadeSpec {
    SecondsRowSpec row;
    // The three texts are in the order t3 takes them: Romanian, English, Spanish. The same goes
    // for info.
    const char* title[3];
    const char* info[3];
    // Names the undo step and is not translated, unlike the title.
    const char* label;
    bool in; // the fade-in, else the fade-out
};

namespace {

// The limit is ten hours, and buildPositionRow clamps to the same value. Three decimals let the
// fine step of a millisecond show.
const SecondsRowSpec kPositionRow{"position", 36000, 0.01, 0.001, 3, 76};

// The rows appear in this order. The limit of 3600 seconds, one hour, serves for a track whose
// length is not known.
const FadeSpec kFades[] = {
    {{"fadeIn", 3600, 0.1, 0.01, 2, 62},
     {"Fade-in", "Fade-in", "Fundido de entrada"},
     {"Creștere lină de la liniște la începutul pistei (curbă cosinus). Nu modifică fișierul sursă; se aplică după "
      "procesarea pistei, în mix, în stem-uri și în rezultatul trimis în Resolve.",
      "Smooth rise from silence at the start of the track (cosine curve). The source file is not changed; it is "
      "applied after the track processing, in the mix, the stems and the result sent to Resolve.",
      "Subida suave desde el silencio al inicio de la pista (curva coseno). No modifica el archivo de origen; se "
      "aplica tras el procesamiento de la pista, en la mezcla, los stems y el resultado enviado a Resolve."},
     "fade-in",
     true},
    {{"fadeOut", 3600, 0.1, 0.01, 2, 62},
     {"Fade-out", "Fade-out", "Fundido de salida"},
     {"Coborâre lină spre liniște la sfârșitul pistei (curbă cosinus). Dacă fade-in și fade-out împreună depășesc "
      "pista, se scurtează proporțional.",
      "Smooth fall to silence at the end of the track (cosine curve). If fade-in and fade-out together exceed the "
      "track, both are shortened proportionally.",
      "Bajada suave al silencio al final de la pista (curva coseno). Si el fundido de entrada y el de salida juntos "
      "superan la pista, ambos se acortan proporcionalmente."},
     "fade-out",
     false},
};

// Two decimals, like the fade fields, so a note and the field above it show the same figure. At
// 48000 samples a second, 72000 samples read 1.50 s in English.
QString seconds(SampleCount samples, Lang lang) {
    return NumFmt::format(double(samples) / kProjectRateHz, 2, lang) + QStringLiteral(" s");
}

// Why a fade applies less than the editor asked: the track's length and
// what the other fade takes of it.
QString heldNote(const FadeHeld& held, bool in, Lang lang) {
    // Takes one of three forms: the limit alone when no length is known, the limit and the length
    // when the other fade is 0, and all three figures otherwise. A fade-in held to 3 s on a 10 s
    // track with a 7 s fade-out reads: Limited to 3.00 s: the track lasts 10.00 s and the fade-out
    // takes 7.00 s of it.
    const QString fade = seconds(held.fade, lang);
    if (!held.length)
        return t3(lang, "Limitat la ", "Limited to ", "Limitado a ") + fade +
               t3(lang, ", cel mai lung fade posibil aici.", ", the longest fade offered here.",
                  ", el fundido más largo posible aquí.");
    QString note = t3(lang, "Limitat la ", "Limited to ", "Limitado a ") + fade +
                   t3(lang, ": pista durează ", ": the track lasts ", ": la pista dura ") + seconds(*held.length, lang);
    if (held.other == 0) return note + QLatin1Char('.');
    const QString other = in ? t3(lang, "fade-out-ul", "the fade-out", "el fundido de salida")
                             : t3(lang, "fade-in-ul", "the fade-in", "el fundido de entrada");
    return note + t3(lang, ", iar ", " and ", " y ") + other + t3(lang, " ocupă ", " takes ", " ocupa ") +
           seconds(held.other, lang) + t3(lang, " din ea.", " of it.", " de ella.");
}

// A row of seconds: the field, room, and the reset; the caller adds its
// buttons after the reset, to `row`. Short of room, the reset and the
// buttons go under the field.
struct SecondsRow {
    // The widget to place in the tab; the field and the reset are its children, so it owns them
    // and this struct only points to them.
    QWidget* content;
    QHBoxLayout* row;
    ParamField* field;
    ResetButton* reset;
};

// Connects nothing and sets no value: the caller binds the field, wires the reset and adds the
// refresher.
SecondsRow secondsRow(const SecondsRowSpec& spec, const QString& title, Lang lang, QWidget* parent) {
    // 8 apart from face to face: the buttons keep an outset on each side.
    auto* content = new QWidget(parent);
    // The field has no outset, so one is taken off this gap, and two are taken off the gap between
    // buttons. With an outset of 3, say, the gaps are 5 and 2, and the faces stand 8 apart both
    // times: 5 + 3 and 3 + 2 + 3.
    auto* split = new WrapRow(8 - Control::kOutsetPx, content);
    auto* h = new QHBoxLayout;
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8 - 2 * Control::kOutsetPx);
    auto* field = new ParamField(ParamFieldSpec{.lo = 0,
                                                .hi = spec.hi,
                                                .step = spec.step,
                                                .fine = spec.fine,
                                                .decimals = spec.decimals,
                                                .unit = QStringLiteral("s"),
                                                .lang = lang,
                                                .widthPx = spec.widthPx,
                                                .ax = title},
                                 content);
    const QString name = QString::fromLatin1(spec.name);
    field->setObjectName(name + QStringLiteral("Field"));
    field->setAccessibleName(title);
    auto* reset = new ResetButton(lang, false, content);
    reset->setObjectName(name + QStringLiteral("Reset"));
    reset->setSubject(title);
    split->setLeading(field);
    h->addWidget(reset);
    split->setTrailing(h);
    return {content, h, field, reset};
}

} // namespace

void TrackTab::buildLevelRows(QVBoxLayout* body) {
    buildVolumeRow(body);
    buildPositionRow(body);
    // The object names come from the specs, so both fades share one builder and still have fields
    // of their own to find.
    for (const FadeSpec& fade : kFades) buildFadeRow(body, fade);
}

void TrackTab::buildVolumeRow(QVBoxLayout* body) {
    const Lang lang = state_.lang();
    ProjectModel& model = state_.model();
    // Relies on build() having taken id_ from the selected track just before, so that current()
    // finds it.
    const QColor tint = roleColour(current()->role, state_.pal());
    const QString title = L(K::trackVolume, lang);
    auto* content = new QWidget(this);
    auto* h = new QHBoxLayout(content);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* slider = new LevelSlider(state_.settings(),
                                   LevelSliderSpec{tint, -24, 12, 1, 0.1, 0.0, QStringLiteral("dB"), title}, content);
    slider->setObjectName(QStringLiteral("volumeSlider"));
    slider->setAccessibleName(title);
    auto* field = new ParamField(ParamFieldSpec{.lo = -24,
                                                .hi = 12,
                                                .step = 1,
                                                .fine = 0.1,
                                                .decimals = 1,
                                                .unit = QStringLiteral("dB"),
                                                .showSign = true,
                                                .lang = lang,
                                                .widthPx = 62,
                                                .ax = title},
                                 content);
    field->setObjectName(QStringLiteral("volumeField"));
    field->setAccessibleName(title);
    auto* reset = new ResetButton(lang, false, content);
    reset->setObjectName(QStringLiteral("volumeReset"));
    reset->setSubject(title);
    h->addWidget(slider, 1);
    h->addWidget(field);
    h->addWidget(reset);
    // Slider and field share the setter and the undo label, so an edit reads the same in the
    // history whichever of them made it.
    const auto setGain = [this](double v) { change([v](Track& t) { t.gainDb = v; }); };
    EditBinding::bind(slider, model, QStringLiteral("volum pistă"), setGain);
    EditBinding::bind(field, model, QStringLiteral("volum pistă"), setGain);
    connect(reset, &KeyButton::clicked, this, [this] { change([](Track& t) { t.gainDb = 0; }); });
    refreshers_.push_back([this, slider, field, reset] {
        const auto t = current();
        if (!t) return;
        slider->setValue(t->gainDb);
        // A field being edited is left alone, since a refresh in the middle of typing would
        // replace the text. The slider has no text to lose and always takes the model's value.
        if (!field->editing()) field->setValue(t->gainDb);
        reset->setEnabled(t->gainDb != 0);
    });
    body->addWidget(titledRow(title, L(K::helpLevels, lang), lang, content, this));
}

void TrackTab::buildPositionRow(QVBoxLayout* body) {
    const Lang lang = state_.lang();
    const QString title = L(K::position, lang);
    // Only the field and its reset come from here; the two nudge buttons are added behind the
    // reset, in the row that wraps as one group.
    const SecondsRow r = secondsRow(kPositionRow, title, lang, this);
    const QString tenth = NumFmt::format(0.1, 1, lang);
    // Named by what they do: their figures alone tell a screen reader nothing.
    auto* back = new KeyButton(KeyButtonSpec{.label = QStringLiteral("−") + tenth,
                                             .minWidthPx = 34,
                                             .compact = true,
                                             .name = fillPrintf(L(K::positionEarlier, lang), {0.1}, lang)},
                               r.content);
    back->setObjectName(QStringLiteral("positionBack"));
    auto* fwd = new KeyButton(KeyButtonSpec{.label = QStringLiteral("+") + tenth,
                                            .minWidthPx = 34,
                                            .compact = true,
                                            .name = fillPrintf(L(K::positionLater, lang), {0.1}, lang)},
                              r.content);
    fwd->setObjectName(QStringLiteral("positionForward"));
    r.row->addWidget(back);
    r.row->addWidget(fwd);
    EditBinding::bind(r.field, state_.model(), QStringLiteral("poziție pistă"), [this](double v) {
        // Clamps before turning seconds into samples, so a value from outside the field's range
        // cannot give a negative or an oversized position.
        const SamplePos s = samplesOf(std::clamp(v, 0.0, kPositionRow.hi));
        change([s](Track& t) { t.startSample = s; });
    });
    connect(r.reset, &KeyButton::clicked, this, [this] {
        // Goes back to the track's own default start, which need not be 0. The refresher keeps the
        // button disabled when there is no default or the track already stands there.
        change([](Track& t) {
            if (t.startDefault) t.startSample = *t.startDefault;
        });
    });
    // 4800 samples are the 0.1 s on the label at 48000 samples a second. Adding whole samples
    // avoids rounding: five presses make exactly 24000.
    connect(back, &KeyButton::clicked, this, [this] { change([](Track& t) { t.startSample -= 4800; }); });
    connect(fwd, &KeyButton::clicked, this, [this] { change([](Track& t) { t.startSample += 4800; }); });
    refreshers_.push_back([this, field = r.field, reset = r.reset] {
        const auto t = current();
        if (!t) return;
        if (!field->editing()) field->setValue(double(t->startSample) / kProjectRateHz);
        reset->setEnabled(t->startDefault && *t->startDefault != t->startSample);
    });
    body->addWidget(titledRow(title, QString(), lang, r.content, this));
}

void TrackTab::buildFadeRow(QVBoxLayout* body, const FadeSpec& fade) {
    const Lang lang = state_.lang();
    const QString title = t3(lang, fade.title[0], fade.title[1], fade.title[2]);
    const SecondsRow r = secondsRow(fade.row, title, lang, this);
    const bool in = fade.in;
    // The field shows and stores the fade a render applies: at most what
    // the track's other fade leaves of it. A fade held shorter than asked
    // says why under the row, until the fade changes.
    const parts::TimelineSpan& span = state_.model().timelineSpan();
    auto* note = new Caption(QString(), Tone::warn, Typo::help(), true, this);
    note->setObjectName(QString::fromLatin1(fade.row.name) + QStringLiteral("Held"));
    note->hide();
    // Points into held_, which is not part of this tab, so what was asked and told is still there
    // for the next tab on the same track.
    FadeAsked* asked = in ? &held_.in : &held_.out;
    // Compares the fade last asked for with what the track allows, and shows or hides the note
    // accordingly. It also remembers the length it told, which lets refreshRow notice when the
    // note has gone stale.
    const auto tell = [this, note, in, asked, &span] {
        const auto t = current();
        const auto held =
            t ? fadeHeld(*t, in, samplesOf(std::max(asked->seconds, 0.0)), span.trackLength(*t)) : std::nullopt;
        note->setText(held ? heldNote(*held, in, state_.lang()) : QString());
        note->setVisible(held.has_value());
        asked->told = held ? std::optional(held->fade) : std::nullopt;
    };
    auto* binding =
        EditBinding::bind(r.field, state_.model(), QString::fromLatin1(fade.label), [this, in, asked, &span](double v) {
            // Keeps the wish before withFade shortens it, since the model stores just the
            // shortened fade. On a 10 s track with a 7 s fade-out, asking for a fade-in of 5 s
            // stores 3 s; the 5 kept here is what makes the note appear.
            asked->seconds = v;
            const SampleCount s = samplesOf(std::max(v, 0.0));
            // The length is asked for inside the edit, from the copy being edited, so that the
            // limit belongs to the same state as the fade.
            change([in, s, &span](Track& t) {
                const auto length = span.trackLength(t);
                t = withFade(std::move(t), in, s, length);
            });
        });
    // Each edit starts with nothing asked. Otherwise an edit that ends without a new value would
    // repeat the note of an earlier one.
    connect(r.field, &ParamField::began, note, [asked] { asked->seconds = 0; });
    // Connected ahead of refreshRow, and Qt runs slots in the order they were connected. The told
    // length is therefore up to date when refreshRow compares it with the applied fade.
    connect(r.field, &ParamField::ended, note, tell);
    // A number beyond the field's range comes with this signal as it was typed. The field's limit
    // is already the longest fade possible, so the cut value alone would not show that more was
    // asked.
    connect(r.field, &ParamField::bounded, note, [asked, tell](double typed) {
        asked->seconds = typed;
        tell();
    });
    // Goes through the binding, unlike the resets of volume and position, which call change()
    // themselves.
    connect(r.reset, &KeyButton::clicked, binding, [binding] { binding->reset(0); });
    const auto refreshRow = [this, field = r.field, reset = r.reset, in, hi = fade.row.hi, &span, note, asked] {
        const auto t = current();
        if (!t) return;
        const auto length = span.trackLength(*t);
        const Fades applied = appliedFades(*t, length);
        // What the other fade leaves of the track, else the trimmed length, else the fixed limit.
        // With 480000 samples at 48000 a second and a fade-out of 96000, the fade-in may last
        // (480000 - 96000) / 48000 = 8 s.
        const double longest = length       ? double(*length - (in ? applied.out : applied.in)) / kProjectRateHz
                               : t->trimLen ? double(*t->trimLen) / kProjectRateHz
                                            : hi;
        ParamFieldSpec spec = field->spec();
        // When the other fade takes the whole track the longest fade is 0; the floor of 0.01 keeps
        // the field's range from shrinking to nothing. The spec is set again only when the limit
        // has moved, as this runs on each refresh.
        if (spec.hi != std::max(longest, 0.01)) {
            spec.hi = std::max(longest, 0.01);
            field->setSpec(spec);
        }
        // The fade as applied and not as stored, so a track that has become shorter shows what is
        // heard. The name hides the row's spec from here on, which is why hi was captured apart.
        const SampleCount fade = in ? applied.in : applied.out;
        if (!field->editing()) field->setValue(double(fade) / kProjectRateHz);
        reset->setEnabled(fade != 0);
        // The note holds while the applied fade is the one it told. If it told 3 s and an undo
        // brings back 2 s, the figures are out of date and the note goes.
        if (asked->told && *asked->told != fade) {
            asked->told.reset();
            note->hide();
        }
    };
    refreshers_.push_back(refreshRow);
    // An edit that changed nothing shows the fade as it stays.
    connect(r.field, &ParamField::ended, note, refreshRow);
    auto* content = new QWidget(this);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    stack->addWidget(r.content);
    stack->addWidget(note);
    body->addWidget(titledRow(title, t3(lang, fade.info[0], fade.info[1], fade.info[2]), lang, content, this));
    // A note the tab showed before it was built again says it again, in
    // the language now shown.
    if (asked->told) tell();
}

void TrackTab::buildChanRows(QVBoxLayout* body, const Track& t) {
    const Lang lang = state_.lang();
    // A track is either a pair to split or a single channel with a partner to link, so at most one
    // of these buttons appears.
    if (t.channelR) {
        auto* row = new QWidget(this);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        auto* split = chanButton(L(K::pairSplit, lang), bool(ops_.splitPair), row);
        split->setObjectName(QStringLiteral("pairSplit"));
        connect(split, &KeyButton::clicked, this, [this] {
            // The callback is checked again at the click, although the button is disabled without
            // it, because calling an empty std::function throws.
            if (ops_.splitPair) ops_.splitPair(id_);
        });
        h->addWidget(split);
        h->addWidget(new InfoButton(L(K::pairHelp, lang), InfoButton::nameFor(L(K::pairSplit, lang), lang), row));
        h->addStretch(1);
        body->addWidget(row);
    } else if (relinkPartner(t, ops_)) {
        auto* link = chanButton(L(K::pairLink, lang), bool(ops_.relinkPair), this);
        link->setObjectName(QStringLiteral("pairLink"));
        connect(link, &KeyButton::clicked, this, [this] {
            if (ops_.relinkPair) ops_.relinkPair(id_);
        });
        body->addWidget(link, 0, Qt::AlignLeft);
    }
    if (t.channel) {
        auto* resolve = chanButton(L(K::resolveImport, lang), bool(ops_.importResolveNames), this);
        resolve->setObjectName(QStringLiteral("resolveImport"));
        connect(resolve, &KeyButton::clicked, this, [this] {
            if (ops_.importResolveNames) ops_.importResolveNames(id_);
        });
        body->addWidget(resolve, 0, Qt::AlignLeft);
        // The button shows by the state of the whole project, so it may appear on a track that
        // already has its role.
        if (proposeShown(state_.model().tracks())) {
            auto* propose = chanButton(L(K::proposeRoles, lang), bool(ops_.proposeRolesFromNames), this);
            propose->setObjectName(QStringLiteral("proposeRoles"));
            connect(propose, &KeyButton::clicked, this, [this] {
                if (ops_.proposeRolesFromNames) ops_.proposeRolesFromNames();
            });
            body->addWidget(propose, 0, Qt::AlignLeft);
        }
        body->addWidget(
            new InfoButton(L(K::resolveHelp, lang), InfoButton::nameFor(L(K::resolveImport, lang), lang), this), 0,
            Qt::AlignLeft);
    }
    // Stands outside the channel test above, so a pair without a channel of its own can have its
    // saved map forgotten too.
    if (mapSaved(t)) {
        auto* forget = chanButton(L(K::roleMapForget, lang), bool(ops_.forgetRoleMap), this);
        forget->setObjectName(QStringLiteral("roleMapForget"));
        // Copied for the lambda: the track is a reference from build() and is gone by the time of
        // the click.
        const QString sig = *t.structSig;
        connect(forget, &KeyButton::clicked, this, [this, sig] {
            if (!ops_.forgetRoleMap) return;
            // Forgetting commits nothing here, so no edit announces it; the signal below has to.
            ops_.forgetRoleMap(sig);
            // The tracks keep their roles; the rows are built again without the button.
            emit state_.changed();
        });
        body->addWidget(forget, 0, Qt::AlignLeft);
    }
}

void TrackTab::refresh() {
    // Runs in the order of building. A refresher whose track has gone returns early and leaves the
    // last values standing.
    for (const auto& r : refreshers_) r();
}

} // namespace zuvo::app::insp
