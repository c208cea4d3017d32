/*
 * Builds a track's header once, refills it whenever setSpec is called, and writes the user's edits
 * back to the model. spec_ is the shared state: the keys, the menu and the painting read the track
 * from it, and mute, solo and volume each commit a whole copy of that track with one value
 * changed. Row positions come from headerRows on each resize. The widgets and their connections
 * are made in the constructor, so setSpec changes what they show and not how they are wired.
 */
#include "views/timeline/track_header.h"

#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "controls/key_button.h"
#include "controls/level_slider.h"
#include "controls/param_field.h"
#include "model/project_model.h"
#include "shell/core/text_format.h"
#include "shell/theme/surface.h"
#include "shell/theme/typo.h"
#include "views/common/edit_binding.h"
#include "views/common/row_backgrounds.h"
#include "views/common/tone.h"
#include "views/timeline/header_values.h"
#include "views/timeline/lane_view.h"
#include "views/timeline/text_item.h"

namespace zuvo::app {

namespace {

// Pixel rather than point sizes: the text height then does not vary with the screen's logical dpi,
// and stays in the unit the rows are added up in.
QFont sized(int px, QFont::Weight weight) {
    QFont f;
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

KeyButtonSpec compactKey(const QString& label, const QString& icon, const QString& help) {
    KeyButtonSpec s;
    s.label = label;
    s.icon = icon;
    s.minWidthPx = 22;
    s.compact = true;
    s.help = help;
    return s;
}

// The tops of the header's rows in a header `height` high, and whether its
// source line shows. The gaps are those between what the rows draw: 6 above
// and below, 5 between rows; the controls' widgets reach kOutsetPx past
// their faces, into those gaps. Rows keep the heights they need: when they
// do not fit, the source line gives way first, then the pads.
struct HeaderRows {
    bool showSource = true;
    int name = 0;
    int source = 0;
    int keys = 0;
    int volume = 0;
};

// Adds up the heights, drops the source line when the sum exceeds `height`, then takes what is
// still missing from the pads. Row heights and gaps are not reduced: once both pads are used up,
// the lower rows run past the bottom edge.
HeaderRows headerRows(int height, int nameH, int sourceH, int keysH, int volumeH) {
    constexpr int kPad = 6;
    constexpr int out = Control::kOutsetPx;
    const int keysGap = 5 - out;
    // Two widgets with outsets meet here, so both are taken off; the floor at 0 keeps the widgets
    // from overlapping.
    const int volumeGap = std::max(5 - 2 * out, 0);
    const int padBottom = kPad - out;
    HeaderRows r;
    const int full = kPad + nameH + 5 + sourceH + keysGap + keysH + volumeGap + volumeH + padBottom;
    r.showSource = height >= full;
    // Hiding the source line frees its height and one gap of 5.
    const int need = r.showSource ? full : full - sourceH - 5;
    // Lower still: the pads give up what is missing.
    const int lack = std::clamp(need - height, 0, kPad + padBottom);
    // The top pad takes the larger half, or more when the bottom has nothing left. With a bottom
    // pad of 4, a lack of 3 gives max(2, -1) = 2 and a top of 4; a lack of 10 gives max(5, 6) = 6
    // and a top of 0.
    const int top = kPad - std::max((lack + 1) / 2, lack - padBottom);
    r.name = top;
    r.source = top + nameH + 5;
    r.keys = (r.showSource ? r.source + sourceH : top + nameH) + keysGap;
    r.volume = r.keys + keysH + volumeGap;
    return r;
}

} // namespace

TrackHeader::TrackHeader(ProjectModel& model, const Settings& settings, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("trackHeader"));

    nameRow_ = new QWidget(this);
    auto* nameRow = new QHBoxLayout(nameRow_);
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->setSpacing(5);
    name_ = new TextItem(Typo::label(), Tone::text, Qt::ElideRight, nameRow_);
    name_->setObjectName(QStringLiteral("name"));
    identity_ = new TextItem(Typo::help(), Tone::dim, Qt::ElideNone, nameRow_);
    identity_->setObjectName(QStringLiteral("channels"));
    nameRow->addWidget(name_, 1);
    nameRow->addWidget(identity_);

    secondary_ = new TextItem(Typo::help(), Tone::dim, Qt::ElideMiddle, this);
    secondary_->setObjectName(QStringLiteral("source"));

    // Role and badges, then the keys. The keys' focus outsets count towards
    // the gaps between their faces. When the row is too narrow the role
    // name gives way; the badges and keys keep their width.
    keysRow_ = new QWidget(this);
    auto* keysRow = new QHBoxLayout(keysRow_);
    keysRow->setContentsMargins(0, 0, 0, 0);
    keysRow->setSpacing(0);
    auto* marks = new QHBoxLayout;
    marks->setSpacing(5);
    role_ = new TextItem(sized(11, QFont::Normal), Tone::dim, Qt::ElideRight, keysRow_);
    role_->setObjectName(QStringLiteral("role"));
    role_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    pair_ = new TextItem(sized(10, QFont::DemiBold), Tone::dim, Qt::ElideNone, keysRow_);
    pair_->setObjectName(QStringLiteral("pairBadge"));
    pair_->setText(QStringLiteral("L+R"));
    silent_ = new TextItem(sized(10, QFont::Normal), Tone::warn, Qt::ElideNone, keysRow_);
    silent_->setObjectName(QStringLiteral("silentBadge"));
    // The keys start without texts; setSpec adds those for the current language.
    remove_ = new KeyButton(compactKey({}, QStringLiteral("xmark"), {}), keysRow_);
    remove_->setObjectName(QStringLiteral("remove"));
    mute_ = new KeyButton(compactKey({}, {}, {}), keysRow_);
    mute_->setObjectName(QStringLiteral("mute"));
    solo_ = new KeyButton(compactKey({}, {}, {}), keysRow_);
    solo_->setObjectName(QStringLiteral("solo"));
    marks->addWidget(role_);
    marks->addWidget(pair_);
    marks->addWidget(silent_);
    keysRow->addLayout(marks);
    keysRow->addStretch(1);
    keysRow->addSpacing(5 + 2 + 5 - Control::kOutsetPx);
    keysRow->addWidget(remove_);
    keysRow->addWidget(mute_);
    keysRow->addWidget(solo_);

    volumeRow_ = new QWidget(this);
    auto* volumeRow = new QHBoxLayout(volumeRow_);
    volumeRow->setContentsMargins(0, 0, 0, 0);
    volumeRow->setSpacing(6);
    slider_ = new LevelSlider(settings, {}, volumeRow_);
    slider_->setObjectName(QStringLiteral("volume"));
    field_ = new ParamField({}, volumeRow_);
    field_->setObjectName(QStringLiteral("volumeField"));
    volumeRow->addWidget(slider_, 1);
    volumeRow->addWidget(field_);

    // The removal refills the rows, this header's spec with them: the model
    // gets a copy of the id, not a reference into the spec.
    connect(remove_, &KeyButton::clicked, this, [this] {
        const QString id = spec_.track.id;
        model_.removeTrack(id);
    });
    // The flip is made on a copy; spec_.track.mute itself changes only when setSpec runs.
    connect(mute_, &KeyButton::clicked, this, [this] {
        Track t = spec_.track;
        t.mute = !t.mute;
        model_.commit(Change::edit(t));
    });
    connect(solo_, &KeyButton::clicked, this, [this] {
        Track t = spec_.track;
        t.solo = !t.solo;
        model_.commit(Change::edit(t));
    });
    // Both volume controls: one gesture, one undo step.
    connect(slider_, &LevelSlider::touched, this, [this] { select(); });
    connect(field_, &ParamField::touched, this, [this] { select(); });
    EditBinding::bind(slider_, model_, kVolumeLabel, [this](double v) { writeGain(v); });
    EditBinding::bind(field_, model_, kVolumeLabel, [this](double v) { writeGain(v); });
}

// Refreshes the widgets in place. Language and palette are read anew each time, so a change of
// either reaches the texts and the key tints only through another call.
void TrackHeader::setSpec(HeaderSpec spec) {
    spec_ = std::move(spec);
    const Track& t = spec_.track;
    const Lang lang = spec_.lang;
    const Palette pal = themePalette(this);
    const QString path = sourcePath(t);
    const QString shownName = t.trackName(lang);
    name_->setText(shownName);
    const auto identity = t.channelIdentity();
    identity_->setText(identity.value_or(QString()));
    // A track without a channel identity hides the item rather than leaving an empty slot in the
    // row.
    identity_->setVisible(identity.has_value());
    nameRow_->setToolTip(t.title(lang) + QLatin1Char('\n') + path);
    secondary_->setText(spec_.secondary);
    secondary_->setToolTip(path);
    role_->setText(spec_.roleName);
    pair_->setVisible(t.channelR.has_value());
    pair_->setToolTip(L(K::pairBadge, lang));
    silent_->setText(L(K::silentBadge, lang));
    silent_->setToolTip(L(K::importSilent, lang));
    // Either channel being silent is enough; an unset flag counts as not silent.
    silent_->setVisible(t.silent.value_or(false) || t.silentR.value_or(false));

    // Starting from the key's present spec keeps the icon, minimum width and compact flag given in
    // the constructor.
    auto key = remove_->spec();
    key.help = L(K::removeTrack, lang);
    // Read aloud by what they do and the track's name, not by their letters.
    key.name = fillPrintf(L(K::removeNamedTrack, lang), {shownName});
    remove_->setSpec(key);
    key = mute_->spec();
    key.label = L(K::mute, lang);
    key.help = key.label;
    key.name = fillPrintf(L(K::muteTrack, lang), {shownName});
    key.on = t.mute;
    key.toggle = true;
    key.tint = pal.sfx;
    mute_->setSpec(key);
    key = solo_->spec();
    key.label = L(K::solo, lang);
    key.help = key.label;
    key.name = fillPrintf(L(K::soloTrack, lang), {shownName});
    key.on = t.solo;
    key.toggle = true;
    key.tint = pal.accent;
    solo_->setSpec(key);

    const QString caption = volumeCaption(shownName, lang);
    // Slider and field get the same range and steps, -24 to 12 dB by 1 or 0.1, so a gain set in
    // one fits the other.
    LevelSliderSpec ls;
    ls.tint = roleColour(t.role, pal);
    ls.lo = -24;
    ls.hi = 12;
    ls.step = 1;
    ls.fine = 0.1;
    ls.defaultValue = 0;
    ls.unit = QStringLiteral("dB");
    ls.ax = caption;
    slider_->setSpec(ls);
    slider_->setValue(t.gainDb);
    ParamFieldSpec fs;
    fs.lo = -24;
    fs.hi = 12;
    fs.step = 1;
    fs.fine = 0.1;
    fs.decimals = 1;
    fs.unit = QStringLiteral("dB");
    fs.showSign = true;
    fs.lang = lang;
    fs.widthPx = 62;
    fs.ax = caption;
    field_->setSpec(fs);
    field_->setValue(t.gainDb);

    setAccessibleName(t.title(lang));
    // The effect exists only while the track is faded: an opaque header drops it and paints
    // directly.
    if (spec_.opacity < 1) {
        if (!fade_) {
            fade_ = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(fade_);
        }
        fade_->setOpacity(spec_.opacity);
    } else if (fade_) {
        setGraphicsEffect(nullptr); // deletes the effect
        // Without this reset the next fade would use a deleted object.
        fade_ = nullptr;
    }
    update();
}

void TrackHeader::placeRows() {
    // 4 is the width of the role strip drawn in paintEvent, 9 the pad on each side: at 244 wide
    // the rows get 244 - 13 - 9 = 222.
    const int x = 4 + 9;
    const int w = std::max(width() - x - 9, 0);
    const int nameH = nameRow_->sizeHint().height();
    const int sourceH = secondary_->sizeHint().height();
    const int keysH = keysRow_->sizeHint().height();
    const int volumeH = volumeRow_->sizeHint().height();
    const HeaderRows r = headerRows(height(), nameH, sourceH, keysH, volumeH);
    nameRow_->setGeometry(x, r.name, w, nameH);
    secondary_->setVisible(r.showSource);
    secondary_->setGeometry(x, r.source, w, sourceH);
    keysRow_->setGeometry(x, r.keys, w, keysH);
    volumeRow_->setGeometry(x, r.volume, w, volumeH);
}

void TrackHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeRows();
}

// spec_ is updated along with the commit, because mute and solo commit a copy of spec_.track: an
// old gain there would be written back by the next click.
void TrackHeader::writeGain(double db) {
    Track t = spec_.track;
    t.gainDb = db;
    spec_.track.gainDb = db;
    model_.commit(Change::edit(t));
}

void TrackHeader::select() { model_.setSelectedID(spec_.track.id); }

// The id is copied into the action, so the menu still removes the track it was opened for if
// setSpec gives this header another one meanwhile. With `this` as context the action does nothing
// once the header is gone.
QMenu* TrackHeader::makeMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    const QString id = spec_.track.id;
    menu->addAction(L(K::removeTrack, spec_.lang), this, [this, id] { model_.removeTrack(id); });
    return menu;
}

void TrackHeader::paintEvent(QPaintEvent*) {
    const Palette pal = themePalette(this);
    QPainter painter(this);
    paintHeaderUnder(painter, rect(), pal, spec_.sel);
    // The strip goes between the two passes: over what paintHeaderUnder draws, under what
    // paintHeaderOver draws.
    painter.fillRect(QRectF(0, 0, 4, height()), roleColour(spec_.track.role, pal));
    paintHeaderOver(painter, rect(), pal, spec_.sel);
}

void TrackHeader::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) select();
    QWidget::mousePressEvent(event);
}

void TrackHeader::contextMenuEvent(QContextMenuEvent* event) {
    // popup returns at once, so the menu lives on the heap and deletes itself when it closes.
    QMenu* menu = makeMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace zuvo::app
