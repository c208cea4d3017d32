// The Master tab's gestures through its widgets against a persisting model
// with the real engine: one "master" undo step per gesture with the session
// file after each, the custom hint, and the status lines after real renders.
#include "views/inspector/master_tab.h"

#include <QJsonObject>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include "controls/key_button.h"
#include "controls/level_slider.h"
#include "controls/param_field.h"
#include "controls/pill_switch.h"
#include "controls/step_slider.h"
#include "views/inspector/parts.h"
#include "views/inspector/tests/real_fixture.h"

using namespace zuvo::app;

namespace {

class MasterTabTest : public test::RealFixture {
protected:
    InspectorColumn& showMaster() {
        state->setTab(InspectorTab::master);
        return show();
    }
    void click(QWidget* w) {
        ASSERT_TRUE(w);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    insp::ModuleCard* card(const char* key) { return find<insp::ModuleCard>(QString::fromLatin1(key)); }
    static QJsonObject sessionMaster() { return session().value("master").toObject(); }
    // The stored master settings equal `m` in all twelve fields.
    static void expectSaved(const MasterSettings& m) {
        const Json j = m.toJson();
        const QJsonObject saved = sessionMaster();
        ASSERT_EQ(saved.size(), 12);
        for (auto it = j.begin(); it != j.end(); ++it) {
            const QJsonValue v = saved.value(QString::fromStdString(it.key()));
            if (it->is_boolean()) EXPECT_EQ(v.toBool(), it->get<bool>()) << it.key();
            else EXPECT_EQ(v.toInt(), it->get<int>()) << it.key();
        }
    }
    void expectStep(int n) {
        EXPECT_EQ(steps(), n);
        EXPECT_EQ(lastLabel(), QStringLiteral("master"));
    }
};

TEST_F(MasterTabTest, EachMixStyleIsOneStepWithItsTwelveSettings) {
    showMaster();
    int n = 0;
    for (const char* id : {"film", "voice", "gentle", "off"}) {
        SCOPED_TRACE(id);
        const MixPreset& preset = *std::find_if(MixPreset::all().begin(), MixPreset::all().end(),
                                                [&](const MixPreset& p) { return p.id == QLatin1String(id); });
        click(find<KeyButton>(QStringLiteral("preset.") + id));
        expectStep(++n);
        EXPECT_EQ(model->master(), preset.settings);
        expectSaved(preset.settings);
        EXPECT_TRUE(find<KeyButton>(QStringLiteral("preset.") + id)->spec().on);
        EXPECT_FALSE(find<QWidget>("customHint")->isVisible());
        // The same style again records nothing.
        click(find<KeyButton>(QStringLiteral("preset.") + id));
        EXPECT_EQ(steps(), n);
    }
}

TEST_F(MasterTabTest, ParametersAndSwitchesThroughTheWidgets) {
    settings->setText("inspOpen", "mst.bal,mst.duck,mst.norm");
    showMaster();
    click(find<KeyButton>("preset.film"));
    int n = 1;

    // "Exact values" changes nothing in the undo history.
    click(find<KeyButton>("exactValues"));
    EXPECT_TRUE(state->showExact());
    EXPECT_EQ(steps(), n);

    // One more dB of ducking depth through its exact stepper: the custom hint.
    const int depth = model->master().depthDb;
    insp::ModuleCard* duck = card("mst.duck");
    ASSERT_TRUE(duck);
    KeyButton* up = nullptr;
    for (KeyButton* b : duck->findChildren<KeyButton*>())
        if (b->spec().label == QStringLiteral("+") && !up) up = b; // the first stepper is the depth
    click(up);
    expectStep(++n);
    EXPECT_EQ(model->master().depthDb, depth + 1);
    EXPECT_EQ(sessionMaster().value("depth").toInt(), depth + 1);
    EXPECT_TRUE(find<QWidget>("customHint")->isVisible());
    for (const MixPreset& p : MixPreset::all())
        EXPECT_FALSE(find<KeyButton>(QStringLiteral("preset.") + p.id)->spec().on) << p.id.toStdString();
    click(find<KeyButton>("exactValues"));

    // A drag across three stops of the depth slider: one step.
    click(find<KeyButton>("preset.voice")); // depth -9: the middle stop
    ++n;
    StepSlider* slider = card("mst.duck")->findChildren<insp::StopRow*>().value(0)->slider();
    ASSERT_EQ(slider->index(), 2);
    const auto at = [&](int i) {
        return QPoint(int(slider->faceRect().left() + slider->dotX(i)), slider->height() / 2);
    };
    QTest::mousePress(slider, Qt::LeftButton, {}, at(2));
    QTest::mouseMove(slider, at(3));
    QTest::mouseMove(slider, at(4));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, at(4));
    settle();
    expectStep(++n);
    EXPECT_EQ(model->master().depthDb, -15);
    EXPECT_EQ(sessionMaster().value("depth").toInt(), -15);

    // A typed -12.5 in the music balance field stores -13.
    ParamField* music = card("mst.bal")->findChildren<ParamField*>().value(0);
    ASSERT_TRUE(music);
    QTest::mouseClick(music, Qt::LeftButton, {}, music->textRect().center());
    ASSERT_TRUE(music->editor());
    music->editor()->selectAll();
    QTest::keyClicks(music->editor(), "-12.5");
    QTest::keyClick(music->editor(), Qt::Key_Return);
    settle();
    expectStep(++n);
    EXPECT_EQ(model->master().balMusicLu, -13);
    EXPECT_EQ(sessionMaster().value("balMusic").toInt(), -13);

    // The loudness switch writes -16 when turned on, 0 when turned off.
    click(find<KeyButton>("preset.gentle"));
    ++n;
    ASSERT_EQ(model->master().targetLufs, 0);
    click(card("mst.norm")->pill());
    expectStep(++n);
    EXPECT_EQ(sessionMaster().value("target").toInt(), -16);
    click(card("mst.norm")->pill());
    expectStep(++n);
    EXPECT_EQ(sessionMaster().value("target").toInt(), 0);

    // Undo walks back through the file.
    model->undo();
    settle();
    EXPECT_EQ(sessionMaster().value("target").toInt(), -16);
}

TEST_F(MasterTabTest, StatusLinesFollowRealRenders) {
    settings->setText("inspOpen", "mst.bal,mst.ceil,mst.duck,mst.norm");
    showMaster();
    click(find<KeyButton>("preset.voice"));
    const char* keys[] = {"mst.duck", "mst.bal", "mst.norm", "mst.ceil"};
    const auto line = [&](const char* key) {
        const auto lines = card(key)->findChildren<insp::StatusLine*>();
        return lines.isEmpty() ? nullptr : lines.back();
    };
    for (const char* key : keys) {
        ASSERT_TRUE(line(key)) << key;
        EXPECT_EQ(line(key)->text(), QStringLiteral("Recalculating…")) << key;
    }
    settle();
    QCoro::waitFor(model->settled());
    settle();
    ASSERT_TRUE(model->currentReport());
    // What the fixtures give: the synthetic dialogue holds no speech and the
    // quiet mix cannot be raised to the target.
    const QString check = QStringLiteral("checkmark.circle.fill");
    const QString warn = QStringLiteral("exclamationmark.triangle.fill");
    const struct {
        const char* key;
        QString symbol;
        const char* begins;
    } cases[] = {
        {"mst.duck", warn, "NOT APPLIED — no speech detected"},
        {"mst.bal", check, ""},
        {"mst.norm", warn, "not reached: gain +"},
        {"mst.ceil", check, ""},
    };
    for (const auto& c : cases) {
        const QString text = line(c.key)->text();
        EXPECT_EQ(line(c.key)->symbol(), c.symbol) << c.key << ": " << text.toStdString();
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.begins))) << c.key << ": " << text.toStdString();
        EXPECT_NE(text, QStringLiteral("Recalculating…")) << c.key;
    }
    EXPECT_TRUE(line("mst.norm")->text().contains("target -16 LUFS")) << line("mst.norm")->text().toStdString();
}

} // namespace

namespace {

// Exact values on, every card and the roles panel open.
TEST_F(MasterTabTest, NothingIsCutAtAnyWidthOfTheColumn) {
    MasterSettings m = model->master();
    m.on = m.duck = m.balance = m.limiterOn = true;
    m.targetLufs = -16;
    model->commit(Change::toMaster(m));
    state->setShowExact(true);
    settings->setText("inspOpen", "mst.bal,mst.ceil,mst.duck,mst.norm,sec.roles");
    showMaster();
    expectNothingCut();
}

} // namespace

namespace {

// The texts the column shows and tells assistive technologies: labels,
// fold summaries, button labels, fields and the values of the controls.
QStringList shownTexts(QWidget* root) {
    QStringList texts;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root)) continue;
        if (auto* label = qobject_cast<QLabel*>(w)) texts << label->text();
        if (auto* header = qobject_cast<insp::FoldHeader*>(w)) texts << header->summary();
        if (auto* button = qobject_cast<KeyButton*>(w)) texts << button->spec().label;
        if (auto* field = qobject_cast<ParamField*>(w)) texts << field->displayText();
        if (auto* control = qobject_cast<Control*>(w)) texts << control->axValue();
    }
    return texts;
}

// After a real render with every function of the master bus on, every
// number of both tabs carries its language's decimal sign: a comma in
// Romanian and Spanish, a point in English.
TEST_F(MasterTabTest, EveryNumberOfBothTabsHasTheLanguagesDecimalSign) {
    std::vector<Track> tracks = model->tracks();
    tracks[0].proc = ProcSpec::startingSet(Role::Dialogue, ProcSpec{});
    tracks[0].gainDb = -1.5;
    tracks[0].startSample = 12345;
    model->commit(Change::replace(tracks).quiet());
    MasterSettings m = MixPreset::all()[1].settings;
    m.on = m.duck = m.balance = m.limiterOn = true;
    m.targetLufs = -16;
    model->commit(Change::toMaster(m));
    state->setShowExact(true);
    settings->setText("inspOpen", "mst.bal,mst.ceil,mst.duck,mst.norm,sec.levelpos,trk.hp,trk.comp,trk.eq,trk.peak");
    show();
    QCoro::waitFor(model->settled());
    ASSERT_TRUE(model->currentReport());
    const QRegularExpression point(QStringLiteral(R"(\d\.\d)"));
    const QRegularExpression comma(QStringLiteral(R"(\d,\d)"));
    for (const char* lang : {"ro", "es", "en"}) {
        settings->setText("lang", lang);
        const bool en = QLatin1String(lang) == QLatin1String("en");
        for (const auto tab : {InspectorTab::track, InspectorTab::master}) {
            state->setTab(tab);
            settle();
            int numbers = 0;
            for (const QString& text : shownTexts(column->tabContent())) {
                if (text.contains(en ? point : comma)) ++numbers;
                EXPECT_FALSE(text.contains(en ? comma : point)) << lang << ": " << text.toStdString();
            }
            EXPECT_GT(numbers, 5) << lang << (tab == InspectorTab::track ? " track" : " master");
        }
    }
}

} // namespace
