// The roles panel: the chips against the master settings and the audible
// tracks, the convention's suggestion, and group choices through the
// pickers as one undo step in the session file (persisting model, real
// engine).
#include "views/inspector/roles_panel.h"

#include <QJsonObject>
#include <QLabel>
#include <QRegularExpression>

#include <qcoro/qcorotask.h>

#include "controls/segmented.h"
#include "model/undo_history.h"
#include "shell/theme/surface.h"
#include "views/common/tone.h"
#include "views/inspector/parts.h"
#include "views/inspector/tests/real_fixture.h"

using namespace zuvo::app;
using namespace zuvo::app::insp;

namespace {

// Tests the role counts, warnings and suggestions first as plain functions on hand-made tracks and
// groups, then as widgets in a real column. The widget tests open the section through the
// "inspOpen" setting and select the master tab before calling `show`. Changes then travel from a
// picker's signal through the model to the undo stack and the session file, and back into the same
// widgets. `roleTrack` uses the role's text as the track id, so two tracks of one role share an
// id.
Track roleTrack(Role role, bool mute = false, bool solo = false) {
    Track t;
    t.id = text(role);
    t.role = role;
    t.mute = mute;
    t.solo = solo;
    return t;
}

TEST(RoleChips, CountsAndWarningsAgainstTheMasterSettings) {
    MasterSettings duck; // on, ducking, no balance
    duck.on = true;
    MasterSettings balance = duck;
    balance.duck = false;
    balance.balance = true;
    MasterSettings off = duck;
    off.on = false;
    const auto dlg = roleTrack(Role::Dialogue);
    const auto mus = roleTrack(Role::Music);
    const auto fx = roleTrack(Role::Sfx);
    const auto un = roleTrack(Role::Unassigned);
    struct Case {
        const char* why;
        std::vector<Track> tracks;
        MasterSettings master;
        std::array<int, 4> counts;
        std::array<bool, 4> warns;
    };
    // Counts and warnings are listed as dialogue, music, effects, unassigned. Ducking needs
    // audible dialogue and music; balance needs dialogue and either music or effects. With the
    // master off, only unassigned tracks warn. In the last row the solo on music hides the other
    // two tracks, so dialogue counts 0 and warns, and the hidden unassigned track does not.
    const Case cases[] = {
        {"no tracks, ducking", {}, duck, {0, 0, 0, 0}, {true, true, false, false}},
        {"all there", {dlg, mus, fx}, duck, {1, 1, 1, 0}, {false, false, false, false}},
        {"the only dialogue muted",
         {roleTrack(Role::Dialogue, true), mus},
         duck,
         {0, 1, 0, 0},
         {true, false, false, false}},
        {"balance, effects instead of music", {dlg, fx}, balance, {1, 0, 1, 0}, {false, false, false, false}},
        {"balance, neither music nor effects", {dlg}, balance, {1, 0, 0, 0}, {false, true, false, false}},
        {"master off", {un, un}, off, {0, 0, 0, 2}, {false, false, false, true}},
        {"a soloed track hides the others",
         {roleTrack(Role::Music, false, true), dlg, un},
         duck,
         {0, 1, 0, 0},
         {true, false, false, false}},
    };
    for (const Case& c : cases) {
        const auto chips = roleChips(c.tracks, c.master);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(chips[i].count, c.counts[i]) << c.why << " chip " << i;
            EXPECT_EQ(chips[i].warn, c.warns[i]) << c.why << " chip " << i;
        }
    }
}

TEST(RoleChips, SuggestionOnlyWhereItDiffers) {
    // Maps a group's label to the role the convention gives it. "BOOM" is not in it, so that group
    // gets no suggestion even though its role is open.
    const std::map<QString, Role> table{{"DX", Role::Dialogue}, {"MX", Role::Music}};
    const auto group = [](const char* id, std::optional<Role> role) { return RoleGroup{id, {"a"}, role, 1}; };
    EXPECT_EQ(groupSuggestion(group("DX", Role::Dialogue), table), std::nullopt);
    EXPECT_EQ(groupSuggestion(group("DX", Role::Music), table), Role::Dialogue);
    EXPECT_EQ(groupSuggestion(group("DX", std::nullopt), table), Role::Dialogue) << "mixed roles";
    EXPECT_EQ(groupSuggestion(group("BOOM", std::nullopt), table), std::nullopt);
}

TEST(RoleChips, AGroupOfOneTrackIsSingular) {
    // The id list stays empty, so the number in the text can only come from the count field.
    const auto line = [](int count, Lang lang) { return groupLine(RoleGroup{"DX", {}, std::nullopt, count}, lang); };
    EXPECT_EQ(line(1, Lang::en), "DX · 1 track");
    EXPECT_EQ(line(1, Lang::ro), QString::fromUtf8("DX · 1 pistă"));
    EXPECT_EQ(line(1, Lang::es), "DX · 1 pista");
    EXPECT_EQ(line(4, Lang::en), "DX · 4 tracks");
    EXPECT_EQ(line(4, Lang::ro), "DX · 4 piste");
}

class RolesPanelTest : public test::RealFixture {};

TEST_F(RolesPanelTest, GroupsFromLabelsAndAChoiceIsOneStep) {
    std::vector<Track> tracks = model->tracks();
    // "DX 1" and "dx2" must land in one group named DX, so grouping ignores the case and the
    // trailing number. "FX A" likewise becomes FX.
    tracks[0].label = QStringLiteral("DX 1");
    tracks[1].label = QStringLiteral("dx2"); // music: the group has mixed roles
    tracks[2].label = QStringLiteral("FX A");
    model->commit(Change::replace(tracks).quiet());
    MasterSettings m = model->master();
    m.on = true;
    model->commit(Change::toMaster(m));
    // Clears whatever the setup above recorded, so the single step counted later belongs to the
    // picker.
    model->undoHistory().clear();
    settings->setText("inspOpen", "sec.roles");
    state->setTab(InspectorTab::master);
    show();
    ASSERT_TRUE(find<RolesPanel>("rolesPanel"));
    EXPECT_EQ(find<QWidget>("roleChip0")->accessibleName(), QStringLiteral("Dialogue 1"));
    EXPECT_EQ(find<QWidget>("roleChip3")->accessibleName(), L(K::unassigned, Lang::en) + " 0");

    auto* dx = find<Segmented>("groupRole.DX");
    ASSERT_TRUE(dx);
    EXPECT_EQ(dx->selected(), std::nullopt) << "mixed roles";
    auto* hint = find<Caption>("groupSuggest.DX");
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), QStringLiteral("The naming convention suggests: Dialogue (suggestion only; not applied)"));
    // Picker positions follow the chips: 0 is dialogue, 1 music and 2 effects.
    EXPECT_EQ(find<Segmented>("groupRole.FX")->selected(), 2);
    EXPECT_FALSE(find<Caption>("groupSuggest.FX")->isVisible()) << "already the suggested role";

    // Emits the picker's signal directly, as if dialogue had been chosen for the whole group. Only
    // the music track really changes its role, but the choice must still set both tracks in one
    // step.
    emit dx->chosen(0);
    settle();
    EXPECT_EQ(steps(), 1);
    // The undo label is Romanian although the interface language is English here.
    EXPECT_EQ(lastLabel(), QStringLiteral("roluri pe grup"));
    EXPECT_EQ(sessionTrack("dialog").value("role").toString(), "dialogue");
    EXPECT_EQ(sessionTrack("music").value("role").toString(), "dialogue");
    // The same pointer proves that the picker was not rebuilt, which also keeps `dx` valid for the
    // next check.
    EXPECT_EQ(find<Segmented>("groupRole.DX"), dx) << "refreshed in place";
    EXPECT_EQ(dx->selected(), 0);
    EXPECT_FALSE(find<Caption>("groupSuggest.DX")->isVisible());
    EXPECT_EQ(find<QWidget>("roleChip0")->accessibleName(), QStringLiteral("Dialogue 2"));
    EXPECT_TRUE(find<QWidget>("roleChip1")->property("warned").toBool()) << "ducking without music";
}

// Every colour of the processing lines' text reaches 4.5:1 against the
// column's fill, in both styles and both appearances, while the render is
// pending and after it; also on a column shown alone, whose palette is the
// default one whatever the appearance.
TEST_F(RolesPanelTest, LinesReadOnTheColumnInEveryAppearance) {
    MasterSettings m = model->master();
    // With all of these switched on, the panel is expected to show four processing lines.
    m.on = m.duck = m.balance = m.limiterOn = true;
    model->commit(Change::toMaster(m));
    settings->setText("inspOpen", "sec.roles");
    settings->setText("appearance", "light");
    state->setTab(InspectorTab::master);
    show();
    const auto expectReadable = [&](const std::string& why) {
        settle();
        column->grab(); // painted: the lines take the palette they are painted with
        const QColor fill = themePalette(column.get()).panel;
        // Picks the six-digit colours out of the label's rich text. A colour written in another
        // form would not match and would show up as a wrong count below.
        static const QRegularExpression colour(QStringLiteral("color:(#[0-9a-fA-F]{6})"));
        int lines = 0;
        // Walks roleLine0, roleLine1 and so on until a name is missing, so `lines` ends as the
        // number of rows. The check for 4 after the loop keeps an empty panel from passing.
        for (const QWidget* row = nullptr; (row = find<QWidget>(QStringLiteral("roleLine%1").arg(lines))); ++lines) {
            const QLabel* label = row->findChild<QLabel*>();
            // A failed assertion leaves only this lambda; the test goes on with the next
            // appearance.
            ASSERT_TRUE(label) << why;
            int colours = 0;
            for (auto it = colour.globalMatch(label->text()); it.hasNext(); ++colours) {
                const QColor c(it.next().captured(1));
                EXPECT_GE(contrastRatio(c, fill), kTextContrast)
                    << why << ", line " << lines << " " << c.name().toStdString() << " on " << fill.name().toStdString()
                    << ": " << label->text().toStdString();
            }
            EXPECT_EQ(colours, 2) << why;
        }
        EXPECT_EQ(lines, 4) << why;
    };
    const auto everyAppearance = [&](const char* phase) {
        // Two directions times two appearances give four checks per phase. The lone column adds
        // one, so the test makes nine in all.
        for (const char* direction : {"console", "cabina"})
            for (const char* appearance : {"light", "dark"}) {
                settings->setText("direction", direction);
                settings->setText("appearance", appearance);
                setThemePalette(column.get(), state->pal()); // as the window hands it down
                expectReadable(std::string(phase) + " " + direction + " " + appearance);
            }
    };
    // Has to run before the first `setThemePalette` call, since it covers the column with no
    // palette handed to it.
    expectReadable("alone, light appearance");
    everyAppearance("pending");
    QCoro::waitFor(model->settled());
    // Without a current report the second round would only repeat the pending texts.
    ASSERT_TRUE(model->currentReport());
    everyAppearance("rendered");
}

TEST_F(RolesPanelTest, NoLabelsNoGroups) {
    settings->setText("inspOpen", "sec.roles");
    state->setTab(InspectorTab::master);
    show();
    ASSERT_TRUE(find<RolesPanel>("rolesPanel"));
    // The fixture tracks get no labels here, so no group exists and the panel must hold no picker
    // at all.
    EXPECT_TRUE(find<RolesPanel>("rolesPanel")->findChildren<Segmented*>().isEmpty());
    EXPECT_TRUE(find<QWidget>("roleLine0")) << "the processing lines";
}

} // namespace
