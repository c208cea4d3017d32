// The inspector column in the main window: tabs, the preset name, the scroll
// area, refreshes in place, and grabs of both tabs in both styles and schemes.
#include "views/inspector/inspector_column.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <map>

#include "controls/control.h"
#include "controls/key_button.h"
#include "controls/level_slider.h"
#include "controls/pill_switch.h"
#include "controls/segmented.h"
#include "model/audition.h"
#include "model/project_model.h"
#include "model/records/tests/test_tracks.h"
#include "model/view_state.h"
#include "views/common/tests/view_fixture.h"
#include "views/inspector/master_tab.h"
#include "views/inspector/parts.h"
#include "views/inspector/track_tab.h"
#include "views/main_window/content_view.h"

using namespace zuvo::app;
using zuvo::app::test::makeTrack;
using zuvo::app::test::ViewFixture;

namespace {

// Tests pick these tracks by position as well as by id: index 0 is the dialogue track t1, index 1
// the pair t2, index 2 the unassigned t3. Reordering them changes what the edits and
// everythingOpen act on.
std::vector<Track> demoTracks() {
    Track a = makeTrack(QStringLiteral("t1"), Role::Dialogue);
    a.label = QStringLiteral("DX Boom");
    a.gainDb = 1.25;
    a.startSample = 599040;
    a.fadeIn = 24000;
    Track b = makeTrack(QStringLiteral("t2"), Role::Music);
    b.channel = 2;
    // A second channel beside the first is what makes t2 a pair; both numbers stay below the
    // channel count of 8.
    b.channelR = 3;
    b.channelCount = 8;
    b.roleSource = RoleSource::Map;
    Track c = makeTrack(QStringLiteral("t3"), Role::Unassigned);
    return {a, b, c};
}

// Handling one event can post another, such as a layout after a change, so a single pass may leave
// work queued. Three passes are a fixed bound, and they do not wait for timers that have yet to
// fire.
void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

} // namespace

// Drives the switch through its signal rather than the mouse, then checks three places that must
// agree: the window state, the class of the tab's content and the preset name.
TEST(InspectorColumn, TabsFollowTheWindowStateAndShowThePresetName) {
    ViewFixture f;
    f.settings.setText("lang", "en");
    InspectorColumn column(*f.state);
    EXPECT_TRUE(qobject_cast<insp::TrackTab*>(column.tabContent()));
    EXPECT_EQ(column.tabSwitch()->selected(), 0);
    emit column.tabSwitch()->chosen(1);
    settle();
    EXPECT_EQ(f.state->tab(), InspectorTab::master);
    EXPECT_TRUE(qobject_cast<insp::MasterTab*>(column.tabContent()));
    // Takes the first Caption found under the column, so a caption placed ahead of the preset name
    // would be read instead. The pointer is used again after the commit below, so the name has to
    // outlive a change of the master settings.
    auto* name = column.findChild<insp::Caption*>();
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), QStringLiteral("Off")) << "master off shows the off preset";
    // Starts from a preset and moves one value, so the settings match no preset and the name must
    // become the custom one. This holds as long as no preset has these settings with a depth of
    // -10.
    MasterSettings m = MixPreset::all()[1].settings;
    m.depthDb = -10;
    f.model->commit(Change::toMaster(m));
    settle();
    EXPECT_EQ(name->text(), QStringLiteral("Custom"));
}

// The fixture's model is left without tracks. Requiring exactly one label checks that the hint
// stands alone, not merely that it is present.
TEST(InspectorColumn, NoTracksShowsTheImportHint) {
    ViewFixture f;
    f.settings.setText("lang", "en");
    InspectorColumn column(*f.state);
    auto labels = column.tabContent()->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("Import audio to begin."));
}

// Checks both outcomes on one column: a gain edit must keep the same widgets, while selecting
// another track must replace them. The scroll position has to survive both.
TEST(InspectorColumn, ARefreshKeepsTheControlsAndTheScrollPosition) {
    ViewFixture f;
    f.settings.setText("lang", "en");
    // The open folds make the content taller than the 300 pixels given to the column below, which
    // leaves room to scroll by 40.
    f.settings.setText("inspOpen", "sec.chan,sec.levelpos");
    f.model->commit(Change::replace(demoTracks()).quiet());
    InspectorColumn column(*f.state);
    column.resize(340, 300);
    column.show();
    settle();
    QWidget* content = column.tabContent();
    auto* slider = content->findChild<LevelSlider*>(QStringLiteral("volumeSlider"));
    ASSERT_TRUE(slider);
    // A scroll bar clamps its value to its range, and the range is known only after layout, so
    // this has to follow the settle above. Set earlier, 40 could become 0 and the later checks
    // would fail.
    column.scrollArea()->verticalScrollBar()->setValue(40);
    Track t = f.model->tracks()[0];
    // The gain is no part of TrackShape, so the shape compares equal before and after this commit
    // and the slider must take the new value in place.
    t.gainDb = -3;
    f.model->commit(Change::edit(t));
    settle();
    // Comparing addresses is the point here: a rebuilt tab with the same look and the same value
    // would still fail.
    EXPECT_EQ(column.tabContent(), content);
    EXPECT_EQ(content->findChild<LevelSlider*>(QStringLiteral("volumeSlider")), slider);
    EXPECT_DOUBLE_EQ(slider->value(), -3);
    EXPECT_EQ(column.scrollArea()->verticalScrollBar()->value(), 40);
    // A new shape (another track) rebuilds and keeps the scroll position.
    f.model->setSelectedID(QStringLiteral("t2"));
    settle();
    EXPECT_NE(column.tabContent(), content);
    EXPECT_EQ(column.scrollArea()->verticalScrollBar()->value(), 40);
}

// Two styles, two schemes and two tabs give eight images. The test asserts only that each image is
// not null; how they look is left to whoever opens the saved files.
TEST(InspectorColumn, GrabsOfBothTabsInBothStylesAndSchemes) {
    for (const char* direction : {"console", "cabina"})
        for (const char* scheme : {"light", "dark"}) {
            // A new fixture for each combination keeps the settings and the master state of one
            // round out of the next.
            ViewFixture f;
            f.settings.setText("lang", "en");
            f.settings.setText("direction", direction);
            f.settings.setText("appearance", scheme);
            f.settings.setText("inspOpen", "mst.duck,mst.norm,sec.chan,sec.roles,trk.eq");
            std::vector<Track> tracks = demoTracks();
            // Without a processing spec t2 would have no modules to draw, and the open trk.eq card
            // would have nothing to show.
            tracks[1].proc = ProcSpec::startingSet(tracks[1].role, ProcSpec{});
            f.model->commit(Change::replace(tracks).quiet());
            f.model->setSelectedID(QStringLiteral("t2"));
            ContentView view(*f.state);
            view.setInspector(new InspectorColumn(*f.state, modelTrackOps(*f.model)));
            for (const auto tab : {InspectorTab::track, InspectorTab::master}) {
                f.state->setTab(tab);
                // The track tab comes first in the loop, so its image is taken before the preset
                // is committed and the master image after it.
                if (tab == InspectorTab::master) f.model->commit(Change::toMaster(MixPreset::all()[1].settings));
                settle();
                const QImage image = view.renderImage(QSize(1180, 820), 1);
                // The cabina style in the dark scheme gives, for the master tab, the name
                // inspector_master_cabina_dark.
                zuvo::app::test::saveArtefact(
                    image, QStringLiteral("inspector_%1_%2_%3")
                               .arg(tab == InspectorTab::track ? "track" : "master", direction, scheme));
                EXPECT_FALSE(image.isNull());
            }
        }
}

// A change of what the tab shows builds it again; a change of a value
// refreshes the widgets in place.
TEST(InspectorColumn, OnlyAChangeOfShapeBuildsTheTabAgain) {
    using Edit = std::function<void(ViewFixture&)>;
    // Wraps a change to one track as a case's edit: it copies the first track, changes the copy
    // and commits it, so the column learns of it through the model as it would in use. The first
    // track is t1, the one selected below.
    const auto editTrack = [](std::function<void(Track&)> edit) -> Edit {
        // The edit is captured by value because the returned function is stored in the table and
        // runs long after this parameter is gone.
        return [edit](ViewFixture& f) {
            Track t = f.model->tracks()[0];
            edit(t);
            f.model->commit(Change::edit(t));
        };
    };
    // The same for the master settings: copy, change, commit.
    const auto editMaster = [](std::function<void(MasterSettings&)> edit) -> Edit {
        return [edit](ViewFixture& f) {
            MasterSettings m = f.model->master();
            edit(m);
            f.model->commit(Change::toMaster(m));
        };
    };
    struct Case {
        const char* name;
        // The tab on show when the column is first built; the edit runs with it in place.
        InspectorTab tab;
        Edit edit;
        // Whether the content widget must be a different one after the edit. False is as strict as
        // true: an unneeded rebuild fails the case too.
        bool rebuilds;
        const char* open = ""; // the open folds and cards
    };
    // The expected results follow the fields of the shape structs. A loudness target of -23 is
    // just another value, while 0 switches the loudness off and so changes the shape. A field
    // added to a shape turns edits of that value into rebuilds, and this table should gain a case
    // for it.
    const Case cases[] = {
        {"a track's gain", InspectorTab::track, editTrack([](Track& t) { t.gainDb = -6; }), false},
        {"a track's position", InspectorTab::track, editTrack([](Track& t) { t.startSample += 4800; }), false},
        {"a track's role", InspectorTab::track, editTrack([](Track& t) { t.role = Role::Music; }), true},
        {"a module switched on", InspectorTab::track, editTrack([](Track& t) { t.proc->compOn = !t.proc->compOn; }),
         true},
        {"the track's processing off", InspectorTab::track, editTrack([](Track& t) { t.proc->on = false; }), true},
        {"another track", InspectorTab::track, [](ViewFixture& f) { f.model->setSelectedID(QStringLiteral("t2")); },
         true},
        {"the language", InspectorTab::track, [](ViewFixture& f) { f.settings.setText("lang", "es"); }, true},
        {"the scheme", InspectorTab::track, [](ViewFixture& f) { f.settings.setText("appearance", "dark"); }, true},
        {"a fold opened", InspectorTab::track, [](ViewFixture& f) { f.state->setInspOpenRaw("sec.levelpos"); }, true},
        {"the ducking depth", InspectorTab::master, editMaster([](MasterSettings& m) { m.depthDb = -12; }), false},
        {"the loudness target", InspectorTab::master, editMaster([](MasterSettings& m) { m.targetLufs = -23; }), false},
        {"the ceiling off", InspectorTab::master, editMaster([](MasterSettings& m) { m.limiterOn = false; }), true},
        {"the loudness off", InspectorTab::master, editMaster([](MasterSettings& m) { m.targetLufs = 0; }), true},
        {"exact values", InspectorTab::master, [](ViewFixture& f) { f.state->setShowExact(true); }, true},
        {"a group of names with the roles open", InspectorTab::master,
         [](ViewFixture& f) {
             // Edits t3, which is not selected, so the rebuild can come only from the roles panel:
             // a new label changes the group names held in RolesShape. That part of the shape
             // exists only while the fold is open, hence sec.roles in this case.
             Track t = f.model->tracks()[2];
             t.label = QStringLiteral("FX");
             f.model->commit(Change::edit(t));
         },
         true, "sec.roles"},
        {"a track's gain with the roles open", InspectorTab::master, editTrack([](Track& t) { t.gainDb = -6; }), false,
         "sec.roles"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewFixture f;
        f.settings.setText("lang", "en");
        // The starting language and scheme are set outright so that the cases switching to Spanish
        // and to dark are real changes. If the scheme were already dark, that edit would change
        // nothing and the expected rebuild would not come.
        f.settings.setText("appearance", "light");
        f.settings.setText("inspOpen", c.open);
        std::vector<Track> tracks = demoTracks();
        // Several edits reach through the track's optional processing spec without testing it, so
        // the first track must have one before they run.
        tracks[0].proc = ProcSpec::startingSet(tracks[0].role, ProcSpec{});
        f.model->commit(Change::replace(tracks).quiet());
        // Begins with a preset whose ceiling and loudness are on, since the cases that switch them
        // off need something to switch off.
        f.model->commit(Change::toMaster(MixPreset::all()[1].settings));
        f.model->setSelectedID(QStringLiteral("t1"));
        f.state->setTab(c.tab);
        InspectorColumn column(*f.state, modelTrackOps(*f.model));
        // Lets any work left over from construction finish before the content is remembered; a
        // late rebuild would otherwise be blamed on the edit.
        settle();
        // A QPointer turns null when its widget is deleted, so a rebuilt tab compares as different
        // even if the new widget lands at the old address. A raw pointer could then compare equal.
        const QPointer<QWidget> before = column.tabContent();
        c.edit(f);
        settle();
        EXPECT_EQ(column.tabContent() != before.data(), c.rebuilds);
    }
}

namespace {

// Labels a widget in failure messages by its class and object name, such as zuvo::app::LevelSlider
// 'volumeSlider', and falls back to the accessible name when there is no object name.
QString nameOf(const QWidget* w) {
    const QString name = w->objectName().isEmpty() ? w->accessibleName() : w->objectName();
    return QString::fromLatin1(w->metaObject()->className()) + " '" + name + "'";
}

// A widget whose children are all hidden counts as a leaf. Visibility is asked relative to w, so
// the answer does not depend on the window being on screen, and direct children suffice because a
// deeper one shows only through its parent.
bool isLeaf(const QWidget* w) {
    const auto children = w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    return std::none_of(children.begin(), children.end(), [w](QWidget* c) { return c->isVisibleTo(w); });
}

// A tab content wider than the column, the controls and the widgets without
// visible children that lie partly outside what shows of the column, the
// controls narrower than they need and those that overlap a sibling control.
QStringList clippedControls(InspectorColumn& column) {
    // Collects every fault instead of stopping at the first, so one failure message describes the
    // whole layout. An empty list means the layout passed.
    QStringList faults;
    QWidget* viewport = column.scrollArea()->viewport();
    if (column.tabContent()->width() > viewport->width())
        faults << QStringLiteral("the tab is %1 wide in a column of %2")
                      .arg(column.tabContent()->width())
                      .arg(viewport->width());
    std::map<QWidget*, std::vector<QWidget*>> byParent;
    for (QWidget* w : column.findChildren<QWidget*>()) {
        // Hidden rows are not laid out, and a child that is a window of its own has coordinates
        // unrelated to the column.
        if (!w->isVisibleTo(&column) || w->isWindow()) continue;
        // Controls and captions get the full set of checks; other widgets are looked at only when
        // they are leaves, and then only for their edges.
        const bool control = qobject_cast<Control*>(w) || qobject_cast<insp::Caption*>(w);
        if (!control && !isLeaf(w)) continue;
        // Widgets inside the scroll area are measured against its viewport, which is narrower than
        // the column when a scroll bar takes room; the rest, such as the tab switch, against the
        // column itself. mapTo needs an ancestor, which both are.
        QWidget* frame = viewport->isAncestorOf(w) ? viewport : &column;
        const QRect r(w->mapTo(frame, QPoint(0, 0)), w->size());
        // QRect's right edge is inclusive: a widget 280 wide at x 0 ends at 279 and fits a frame
        // of 280, while one starting at 1 ends at 280 and is a fault. Only the horizontal edges
        // count, since the tab scrolls vertically.
        if (r.width() > 0 && (r.left() < 0 || r.right() >= frame->width())) {
            faults << nameOf(w) + QStringLiteral(" at x %1…%2 of %3").arg(r.left()).arg(r.right()).arg(frame->width());
            // A clipped widget is reported once and left out of the width and overlap checks,
            // which would mostly repeat the same fault.
            continue;
        }
        if (!control) continue;
        if (w->width() < w->minimumSizeHint().width())
            faults << nameOf(w) + QStringLiteral(" %1 wide of %2").arg(w->width()).arg(w->minimumSizeHint().width());
        // Grouped by parent because geometry() is in the parent's coordinates, so only siblings
        // can be compared directly.
        byParent[w->parentWidget()].push_back(w);
    }
    // Compares each pair of siblings once. Widgets that merely touch pass: x 0 to 99 beside x 100
    // onward do not intersect.
    for (const auto& [parent, widgets] : byParent)
        for (std::size_t i = 0; i < widgets.size(); ++i)
            for (std::size_t j = i + 1; j < widgets.size(); ++j)
                if (widgets[i]->geometry().intersects(widgets[j]->geometry()))
                    faults << nameOf(widgets[i]) + " overlaps " + nameOf(widgets[j]);
    return faults;
}

// A project with every row of both tabs to show: a channel pair with its
// processing, named `name` after its file, the master bus with its four
// functions and exact values.
void everythingOpen(ViewFixture& f, const char* lang, const QString& name = QStringLiteral("Boom.wav")) {
    // Call this before building the column or view, as the tests here do, so that the first build
    // already has its full set of rows.
    f.settings.setText("lang", lang);
    f.settings.setText("inspOpen", "sec.chan,sec.levelpos,sec.roles,sec.variants,mst.duck,mst.bal,mst.norm,"
                                   "mst.ceil,trk.noise,trk.hp,trk.comp,trk.eq,trk.peak");
    std::vector<Track> tracks = demoTracks();
    tracks[1].url = QUrl::fromLocalFile(QStringLiteral("/media/") + name);
    tracks[1].label = name;
    // The role of t2 stays Music; only the processing values come from the dialogue set.
    tracks[1].proc = ProcSpec::startingSet(Role::Dialogue, ProcSpec{});
    tracks[1].gainDb = -12.5;
    // At 48000 samples a second this is 59 minutes 59 seconds, and the fade below is 10 seconds:
    // long readouts that press on the width of their fields.
    tracks[1].startSample = 48000 * 3599;
    tracks[1].fadeIn = 480000;
    // The second variant differs from the first in its compressor switch, so the two are not the
    // same processing under two names.
    ProcSpec louder = *tracks[1].proc;
    louder.compOn = !louder.compOn;
    tracks[1].variants = std::vector<ProcVariant>{{"A", "Voce curată", *tracks[1].proc}, {"B", "Mai aproape", louder}};
    f.model->commit(Change::replace(tracks).quiet());
    f.model->setSelectedID(QStringLiteral("t2"));
    MasterSettings m = MixPreset::all()[1].settings;
    // Switched on outright, so the four cards do not depend on what the preset happens to hold.
    // The loudness has no flag of its own: its nonzero target on the next line turns it on.
    m.on = m.duck = m.balance = m.limiterOn = true;
    m.targetLufs = -23;
    m.depthDb = -24;
    m.releaseMs = 5000;
    f.model->commit(Change::toMaster(m));
    f.state->setShowExact(true);
}

// Names with no space to break at: a camera's clip name, and one longer
// than any column is wide.
const QString kCameraName = QStringLiteral("A001_C002_0517XY_Interview_Lav.wav");
const QString kLongName = QStringLiteral("Interview_Lavalier_Take07_Scene12_Camera_A_Boom_Backup_Recorder_"
                                         "Channel_03_Location_Sound_Mixer_Copy_2024-05-17_final.wav");

} // namespace

// Every control of both tabs lies whole inside the column at every width
// the divider allows, in every language, whatever the track's name: a name
// with no space breaks inside its word instead of widening the tab.
TEST(InspectorColumn, EveryControlIsWholeAtEveryWidth) {
    // Three names, three languages, two tabs and six widths make 108 layouts, each reported on its
    // own because the expectation does not stop the loop.
    for (const QString& name : {QStringLiteral("Boom.wav"), kCameraName, kLongName})
        for (const char* lang : {"ro", "en", "es"}) {
            ViewFixture f;
            everythingOpen(f, lang, name);
            InspectorColumn column(*f.state, modelTrackOps(*f.model));
            column.show();
            for (const auto tab : {InspectorTab::track, InspectorTab::master}) {
                f.state->setTab(tab);
                for (const int width : {280, 300, 320, 340, 400, 560}) {
                    // One column is resized throughout, so it grows from 280 to 560 within a tab
                    // and shrinks back to 280 when the master tab starts. Layout that fails to
                    // follow in either direction shows up here.
                    column.resize(width, 2400);
                    settle();
                    const QStringList faults = clippedControls(column);
                    EXPECT_TRUE(faults.isEmpty())
                        << name.toStdString() << " " << lang << (tab == InspectorTab::track ? " track " : " master ")
                        << width << ":\n  " << faults.join("\n  ").toStdString();
                }
            }
        }
}

// A prepared comparison (its candidates, Listen, Refresh and Close) stays
// inside the column at its narrowest, in every language: its buttons go
// onto further lines rather than widening the Track tab.
TEST(InspectorColumn, APreparedComparisonIsWholeAtTheNarrowestWidth) {
    ViewFixture f;
    // The comparison needs real renders, so the test requires the engine's command line program
    // and fails, rather than skips, when the variable is missing.
    const QString cli = qEnvironmentVariable("ZUVO_TEST_CLI");
    ASSERT_FALSE(cli.isEmpty()) << "ZUVO_TEST_CLI is not set";
    const QString fixtures = f.dir.filePath(QStringLiteral("fixtures"));
    ASSERT_EQ(writeFixtures(cli, fixtures), 0);
    // The environment belongs to the whole process, so this setting would reach the tests that run
    // afterwards; the last line of this test points the path at a name with no engine behind it.
    qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(cli));
    f.settings.setText("inspOpen", "sec.levelpos,sec.variants,trk.noise,trk.hp,trk.comp,trk.eq,trk.peak");
    Track music = fixtureTracks(fixtures)[1];
    music.proc = ProcSpec::startingSet(music.role, ProcSpec{});
    // Named in Romanian: the other languages show the whole name.
    music.variants = std::vector<ProcVariant>{{"A", ProcVariant::defaultName("A", Lang::ro), *music.proc}};
    f.model->commit(Change::replace({music}).quiet());
    f.model->setSelectedID(music.id);
    Audition& audition = f.model->audition();
    audition.prepare(*f.model, music);
    // The preparation runs in the background. qWaitFor keeps handling events meanwhile, which a
    // plain sleep would not, and gives up after 60 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !audition.busy(); }, 60000));
    ASSERT_FALSE(audition.error()) << audition.error()->text().toStdString();
    ASSERT_EQ(audition.items().size(), 3u);
    // Built after the preparation has ended, so its first layout already contains the candidates
    // and their buttons.
    InspectorColumn column(*f.state, modelTrackOps(*f.model));
    column.show();
    for (const char* lang : {"ro", "en", "es"}) {
        f.settings.setText("lang", lang);
        column.resize(280, 2400);
        settle();
        // Looked up again for each language, because a language change rebuilds the tab and the
        // button found before is gone.
        auto* listen = column.tabContent()->findChild<KeyButton*>(QStringLiteral("comparePlay"));
        // Guards against an empty success: without the prepared comparison on show there would be
        // no buttons to find clipped.
        ASSERT_TRUE(listen && listen->isVisibleTo(&column)) << lang << ": the comparison is prepared";
        const QStringList faults = clippedControls(column);
        EXPECT_TRUE(faults.isEmpty()) << lang << ":\n  " << faults.join("\n  ").toStdString();
    }
    qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(f.dir.filePath(QStringLiteral("no-engine"))));
}

// Every switch of both tabs tells assistive technologies what it turns on:
// a card's switch the card's full title, the track's processing switch the
// section's title; no two alike.
TEST(InspectorColumn, EverySwitchIsNamedAfterWhatItTurnsOn) {
    ViewFixture f;
    // Romanian is fixed here because the title of the processing section is compared as Romanian
    // text below.
    everythingOpen(f, "ro");
    InspectorColumn column(*f.state, modelTrackOps(*f.model));
    column.show();
    for (const auto tab : {InspectorTab::track, InspectorTab::master}) {
        f.state->setTab(tab);
        settle();
        QStringList names;
        for (const PillSwitch* pill : column.tabContent()->findChildren<PillSwitch*>()) {
            names << pill->accessibleName();
            // A card's switch is expected exactly two levels below its card. For a switch
            // elsewhere the cast gives null and only the general checks apply; an extra layer
            // inside the card would silently drop the checks in this branch.
            if (const auto* card = qobject_cast<insp::ModuleCard*>(pill->parentWidget()->parentWidget())) {
                // The header is named as it shows, the whole title after it.
                const insp::FoldHeader* header = card->header();
                EXPECT_EQ(header->accessibleName(), header->title());
                // The description, when present, holds the full title behind a header that shows a
                // shorter one, and the switch must carry the full form. With no description the
                // title shown is already complete.
                EXPECT_EQ(pill->accessibleName(), header->accessibleDescription().isEmpty()
                                                      ? header->title()
                                                      : header->accessibleDescription());
            }
        }
        EXPECT_GE(names.size(), 4);
        EXPECT_FALSE(names.contains(QString())) << names.join(" | ").toStdString();
        // Each tells its state: checkable, checked while on.
        for (PillSwitch* pill : column.tabContent()->findChildren<PillSwitch*>()) {
            QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(pill);
            ASSERT_TRUE(ax);
            EXPECT_TRUE(ax->state().checkable) << pill->accessibleName().toStdString();
            EXPECT_EQ(ax->state().checked, pill->isOn()) << pill->accessibleName().toStdString();
        }
        // A set drops duplicates, so four names with two alike give 3 against 4 and fail.
        EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size()) << names.join(" | ").toStdString();
        if (tab == InspectorTab::track) {
            EXPECT_TRUE(names.contains(QStringLiteral("Procesarea pistei")));
        }
    }
}

// Every value slider and field of the window (the toolbar, the timeline's
// footer and headers, both tabs of the inspector) is named after what it
// sets, in the window's language, never by its unit alone, and tells its
// value; the track's processing switch flips its checked state.
TEST(InspectorColumn, EverySliderIsNamedAfterWhatItSetsAndTellsItsValue) {
    // A name that is just one of these units says how a value is measured but not what it sets, so
    // it counts as unnamed.
    const QStringList units{"dB", "dBTP", ":1", "Hz", "ms", "s", "px", "px/s", "LUFS", "LU", "%"};
    // Order matters within each list: the last entry must be the ceiling, because the master tab
    // is checked against back() alone while the track tab needs all three.
    const std::map<std::string, QStringList> expected{
        {"ro", {"Prag", "Raport", "Plafon"}},
        {"en", {"Threshold", "Ratio", "Ceiling"}},
        {"es", {"Umbral", "Relación", "Techo"}},
    };
    for (const char* lang : {"ro", "en", "es"}) {
        ViewFixture f;
        everythingOpen(f, lang);
        Track t = f.model->tracks()[1];
        // The threshold, ratio and ceiling sliders show only while their modules are on. The
        // starting set may leave either off, so both are switched on here.
        t.proc->compOn = t.proc->peakOn = true;
        f.model->commit(Change::edit(t));
        f.model->viewState().setFit(false); // the zoom slider and field show
        ContentView view(*f.state);
        view.setInspector(new InspectorColumn(*f.state, modelTrackOps(*f.model)));
        view.resize(1400, 900);
        view.show();
        for (const auto tab : {InspectorTab::track, InspectorTab::master}) {
            f.state->setTab(tab);
            settle();
            QStringList names;
            for (Control* c : view.findChildren<Control*>()) {
                // Hidden controls are passed over, and the role decides what counts as a slider,
                // so value fields that report themselves as sliders are held to the same rules.
                if (!c->isVisibleTo(&view) || c->axRole() != QAccessible::Slider) continue;
                QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(c);
                ASSERT_TRUE(ax);
                // Read through the accessibility interface, as a screen reader would, so a name
                // supplied by the interface and not by the widget's own property counts too.
                const QString name = ax->text(QAccessible::Name);
                const QString what =
                    QString::fromLatin1(c->metaObject()->className()) + " " + c->objectName() + " '" + name + "'";
                EXPECT_FALSE(name.isEmpty() || units.contains(name.trimmed())) << lang << ": " << what.toStdString();
                EXPECT_FALSE(ax->text(QAccessible::Value).trimmed().isEmpty()) << lang << ": " << what.toStdString();
                names << name;
            }
            if (tab == InspectorTab::track)
                for (const QString& name : expected.at(lang))
                    EXPECT_TRUE(names.contains(name))
                        << lang << ": " << name.toStdString() << " in " << names.join(" | ").toStdString();
            else EXPECT_TRUE(names.contains(expected.at(lang).back())) << lang << ": the master's ceiling";
        }
        // The processing switch lives in the Track tab, and the loop above ended on the master
        // tab.
        f.state->setTab(InspectorTab::track);
        settle();
        auto* proc = view.findChild<PillSwitch*>(QStringLiteral("procSwitch"));
        ASSERT_TRUE(proc);
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(proc);
        EXPECT_TRUE(ax->state().checkable);
        EXPECT_TRUE(ax->state().checked);
        // Presses through the accessibility action instead of a click, which checks that assistive
        // technology can operate the switch as well as read it.
        ax->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        settle();
        // Switching the processing off changes the tab's shape and rebuilds it, so the earlier
        // switch and its interface must not be used any more; the new one is found by name.
        proc = view.findChild<PillSwitch*>(QStringLiteral("procSwitch"));
        ASSERT_TRUE(proc);
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(proc)->state().checked) << lang;
    }
}

// Grabs for review by eye, written only when ZUVO_GRABS names a folder
// (tools/window-grabs.sh): both tabs whole at 280, 300, 340 and 560 pixels
// in the three languages, and the Track tab of tracks named without spaces.
TEST(InspectorColumn, GrabsAtEveryWidth) {
    const QString out = qEnvironmentVariable("ZUVO_GRABS");
    if (out.isEmpty()) GTEST_SKIP() << "ZUVO_GRABS names no folder";
    QDir().mkpath(out);
    struct Named {
        const char* tag;
        QString name;
        std::vector<InspectorTab> tabs;
    };
    // The tag goes into the file name ahead of the language, as in column_camera_en_track_280.png;
    // the ordinary name has none.
    const Named names[] = {{"", QStringLiteral("Boom.wav"), {InspectorTab::track, InspectorTab::master}},
                           {"camera_", kCameraName, {InspectorTab::track}},
                           {"long_", kLongName, {InspectorTab::track}}};
    for (const Named& named : names)
        for (const char* lang : {"ro", "en", "es"}) {
            ViewFixture f;
            everythingOpen(f, lang, named.name);
            InspectorColumn column(*f.state, modelTrackOps(*f.model));
            column.show();
            for (const auto tab : named.tabs) {
                f.state->setTab(tab);
                for (const int width : {280, 300, 340, 560}) {
                    // Laid out tall at the target width first, because the height the content
                    // needs depends on the width at which its texts wrap.
                    column.resize(width, 2400);
                    settle();
                    QWidget* content = column.tabContent();
                    const int tall =
                        content->mapTo(&column, QPoint(0, 0)).y() + content->heightForWidth(content->width());
                    // Trims the image to its content: a tab starting at y 90 and needing 1000
                    // gives 1090, plus a margin of 60, so 1150. Anything above 2400 is cut to that
                    // height.
                    column.resize(width, std::min(tall + 60, 2400));
                    QTest::qWait(300); // the statuses of the failed render settle
                    EXPECT_TRUE(column.grab().save(
                        QStringLiteral("%1/column_%2%3_%4_%5.png")
                            .arg(out, named.tag, lang, tab == InspectorTab::track ? "track" : "master")
                            .arg(width)));
                }
            }
        }
}
