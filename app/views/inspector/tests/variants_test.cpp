// The variants section against a persisting model with the real engine and
// the null output: saving, deleting, applying variants as single undo steps
// in the session file, and the comparison from preparing to playing.
#include "views/inspector/variants_section.h"

#include <QAccessible>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include "controls/key_button.h"
#include "controls/segmented.h"
#include "model/audition.h"
#include "model/undo_history.h"
#include "views/common/tests/view_fixture.h"
#include "views/inspector/parts.h"
#include "views/inspector/proc_section.h"
#include "views/inspector/tests/real_fixture.h"
#include "views/main_window/content_view.h"

using namespace zuvo::app;

namespace {

// Tests work on the live view, then read the result back from the session file. Widgets are looked
// up anew by name for nearly each use, since an edit, a language or a theme change may build the
// section again and leave an older pointer dangling.
class VariantsTest : public test::RealFixture {
protected:
    void SetUp() override {
        RealFixture::SetUp();
        // The fold's open state is stored in the settings, so it is set before a test calls
        // show(); the section's rows are then there from the first build.
        settings->setText("inspOpen", "sec.variants");
        // The dialogue track with its processing on.
        Track t = model->tracks()[0];
        t.proc = ProcSpec::startingSet(t.role, ProcSpec{});
        model->commit(Change::edit(t));
        // The commit has to settle before the history is cleared. The step counts then start at
        // nothing, and the first save in a test reads as step 1 and not as step 2 after this edit.
        QCoro::waitFor(model->settled());
        model->undoHistory().clear();
    }
    insp::VariantsSection* section() { return find<insp::VariantsSection>("variantsSection"); }
    void click(QWidget* w) {
        // A failed ASSERT leaves this helper and not the test, so the test's next lines still run
        // and may report follow-on failures.
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->isEnabled());
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    // Reads the session file and not the model, so the checks also cover what was persisted. A
    // missing key gives an empty array, which lets savedIds() serve for a track without variants
    // too.
    static QJsonArray savedVariants() { return sessionTrack("dialog").value("variants").toArray(); }
    static QStringList savedIds() {
        QStringList ids;
        for (const auto v : savedVariants()) ids << v.toObject().value("id").toString();
        return ids;
    }
    // Runs the menu item `index` of a row's "more" menu.
    void menuItem(int row, int index) {
        // Rows count from 0 in saved order. As the tests use the menu, item 0 updates the variant
        // with the current settings and item 1 deletes it.
        QMenu* menu = section()->menuButton(row)->menu();
        ASSERT_TRUE(menu);
        menu->actions().value(index)->trigger();
        settle();
    }
    QString stateText() { return find<insp::Caption>("compareState")->text(); }
    // Returns a copy. A test that changes it must commit it with Change::edit before the view or
    // the session sees anything.
    Track dialog() const { return model->tracks()[0]; }
};

TEST_F(VariantsTest, SaveDeleteAndTheLimitOfEight) {
    show(modelTrackOps(*model));
    EXPECT_EQ(section()->fold()->header()->summary(), QStringLiteral("none"));
    click(section()->saveButton());
    // Name, settings and id arrive together as one undo step, under the label that a track edit
    // carries.
    EXPECT_EQ(steps(), 1);
    EXPECT_EQ(lastLabel(), QStringLiteral("pistă"));
    ASSERT_EQ(savedVariants().size(), 1);
    const QJsonObject a = savedVariants()[0].toObject();
    EXPECT_EQ(a.value("id").toString(), QStringLiteral("A"));
    EXPECT_EQ(a.value("name").toString(), QStringLiteral("Variant A"));
    EXPECT_EQ(a.value("proc").toObject().value("hpOn").toBool(), true) << "the current settings";
    // The variant was just made from the current settings, so the two are equal and the summary
    // calls it in use; the number after the dot counts the saved variants.
    EXPECT_EQ(section()->fold()->header()->summary(), QStringLiteral("Variant A in use · 1"));

    click(section()->saveButton());
    click(section()->saveButton());
    EXPECT_EQ(savedIds(), QStringList({"A", "B", "C"}));
    menuItem(1, 1); // delete B
    EXPECT_EQ(savedIds(), QStringList({"A", "C"}));
    click(section()->saveButton());
    EXPECT_EQ(savedIds(), QStringList({"A", "C", "B"})) << "the first free letter, appended";

    while (savedIds().size() < 8) click(section()->saveButton());
    // The letters A to H are all taken at eight, so there is no name left to give and the button
    // is disabled until a delete frees one.
    EXPECT_FALSE(section()->saveButton()->isEnabled());
    // Row 7 is the eighth and last row.
    menuItem(7, 1);
    EXPECT_TRUE(section()->saveButton()->isEnabled());

    // Deleting every variant leaves no list; undo brings the last one back.
    while (!savedIds().isEmpty()) menuItem(0, 1);
    // An emptied list is dropped altogether: the session has no key, and the model's optional
    // holds nothing, not an empty vector.
    EXPECT_FALSE(sessionTrack("dialog").contains("variants"));
    EXPECT_FALSE(dialog().variants);
    model->undo();
    settle();
    // Each delete was its own step, so one undo returns one variant and not the whole list of
    // eight.
    EXPECT_EQ(savedIds().size(), 1);
}

TEST_F(VariantsTest, ApplyAndUpdateAreSingleSteps) {
    show(modelTrackOps(*model));
    click(section()->saveButton()); // A: the starting set
    Track t = dialog();
    // The starting set leaves the equaliser off, so turning it on makes the track differ from A.
    // Without that difference A would count as in use and could not be applied.
    t.proc->eqOn = true;
    t.proc->eqGainDb = 2;
    model->commit(Change::edit(t));
    settle();
    EXPECT_EQ(section()->fold()->header()->summary(), QStringLiteral("own settings · 1"));
    ASSERT_TRUE(section()->applyButton(0)->isEnabled());
    // Saving and editing have already left steps, so the checks compare with this count and not
    // with a fixed number.
    const int before = steps();
    click(section()->applyButton(0));
    EXPECT_EQ(steps(), before + 1);
    EXPECT_FALSE(section()->applyButton(0)->isEnabled()) << "in use";
    EXPECT_EQ(section()->fold()->header()->summary(), QStringLiteral("Variant A in use · 1"));
    EXPECT_FALSE(sessionTrack("dialog").value("proc").toObject().value("eqOn").toBool());
    // The undo also prepares the update below: the track has its own settings again, so there is
    // something new to store in A.
    model->undo();
    settle();
    EXPECT_TRUE(sessionTrack("dialog").value("proc").toObject().value("eqOn").toBool()) << "undo restores";

    // Update with the current settings: one step, and none when equal.
    menuItem(0, 0);
    // The count is the same as after applying, because the undo took that step back. With 2 steps
    // before, applying gives 3, the undo returns to 2 and the update makes 3 again.
    EXPECT_EQ(steps(), before + 1);
    EXPECT_TRUE(savedVariants()[0].toObject().value("proc").toObject().value("eqOn").toBool());
    menuItem(0, 0);
    EXPECT_EQ(steps(), before + 1) << "an unchanged variant records nothing";
}

// A screen reader tells the rows' buttons apart: each is named after its
// variant, in the window's language.
TEST_F(VariantsTest, EachRowsButtonsAreNamedAfterItsVariant) {
    show(modelTrackOps(*model));
    click(section()->saveButton());
    click(section()->saveButton());
    const struct {
        const char* lang;
        QStringList apply;
        QStringList more;
    } cases[] = {
        {"en",
         {"Apply to track · Variant A", "Apply to track · Variant B"},
         {"More actions · Variant A", "More actions · Variant B"}},
        {"es",
         {"Aplicar a la pista · Variante A", "Aplicar a la pista · Variante B"},
         {"Más acciones · Variante A", "Más acciones · Variante B"}},
    };
    // Asks Qt's accessibility interface for the name, as a screen reader would, so the check holds
    // for what is announced and not for the drawn label.
    const auto name = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        // The language changes under a tab that is already shown. Both the action and the default
        // variant name must follow, although the variants were saved in another language's window.
        settings->setText("lang", c.lang);
        settle();
        for (int row = 0; row < 2; ++row) {
            EXPECT_EQ(name(section()->applyButton(row)), c.apply[row]);
            EXPECT_EQ(name(section()->menuButton(row)), c.more[row]);
        }
    }
}

TEST_F(VariantsTest, ComparisonFromPreparingToPlaying) {
    show(modelTrackOps(*model));
    click(section()->saveButton());
    // The audition belongs to the model, so this reference stays good while the view's widgets are
    // built again.
    Audition& audition = model->audition();
    EXPECT_EQ(stateText(), QStringLiteral("Comparison not prepared"));
    click(find<KeyButton>("comparePrepare"));
    // Three candidates are to be prepared: the original, the current settings and variant A. The
    // text is read straight after the click, before the first one is done.
    EXPECT_TRUE(stateText().startsWith("Preparing 0/3")) << stateText().toStdString();
    EXPECT_FALSE(find<Segmented>("compareCandidates")->isVisible()) << "nothing more while preparing";
    // Preparing goes on in the background while the event loop runs, so the test waits up to a
    // minute for it, then settles once more to let the view catch up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !audition.busy(); }, 60000));
    settle();
    EXPECT_EQ(stateText(), QStringLiteral("Ready — choose and listen"));
    auto* candidates = find<Segmented>("compareCandidates");
    ASSERT_TRUE(candidates->isVisible());
    EXPECT_EQ(candidates->spec().labels, QStringList({"Original", "Current", "A"}));
    // Index 1 is the current settings, the candidate chosen before the user picks one.
    EXPECT_EQ(candidates->selected(), 1);
    EXPECT_TRUE(find<insp::Caption>("compareNote")->text().contains("window "));
    // Two directions by two schemes give four pictures to look at. A new ContentView is built for
    // each, after the settings have settled, so that it starts with the right palette.
    for (const char* direction : {"console", "cabina"})
        for (const char* scheme : {"light", "dark"}) {
            settings->setText("direction", direction);
            settings->setText("appearance", scheme);
            settle();
            ContentView view(*state);
            view.setInspector(new InspectorColumn(*state, modelTrackOps(*model)));
            settle();
            test::saveArtefact(view.renderImage(QSize(1180, 820), 1),
                               QStringLiteral("inspector_variants_%1_%2").arg(direction, scheme));
        }

    candidates = find<Segmented>("compareCandidates"); // built again with the palette
    // Emits the signal itself, as choosing the third segment would; index 2 stands for A in the
    // labels checked above.
    emit candidates->chosen(2);
    settle();
    EXPECT_EQ(audition.selected(), QStringLiteral("A"));
    click(find<KeyButton>("comparePlay"));
    EXPECT_TRUE(audition.playing());
    EXPECT_EQ(stateText(), QStringLiteral("Playing “A”"));
    EXPECT_EQ(find<KeyButton>("comparePlay")->spec().label, QStringLiteral("Pause"));
    click(find<KeyButton>("comparePlay"));

    // A parameter edit makes it outdated; Refresh prepares again.
    Track t = dialog();
    // The edit changes what the current candidate would sound like, so the prepared audio no
    // longer matches the track.
    t.proc->hpHz = 120;
    model->commit(Change::edit(t));
    settle();
    EXPECT_EQ(stateText(), QStringLiteral("Comparison outdated — settings changed"));
    EXPECT_EQ(find<insp::Caption>("compareState")->tone(), Tone::warn);
    click(find<KeyButton>("compareRefresh"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !audition.busy(); }, 60000));
    settle();
    EXPECT_EQ(stateText(), QStringLiteral("Ready — choose and listen"));
    EXPECT_EQ(audition.selected(), QStringLiteral("A")) << "the chosen candidate stays";

    // Selecting the same track keeps it; another track closes it.
    model->setSelectedID(QStringLiteral("dialog"));
    // Writing the same selection again must not count as a change of track, or the comparison
    // would be lost.
    settle();
    EXPECT_EQ(audition.trackID(), QStringLiteral("dialog"));
    model->setSelectedID(QStringLiteral("music"));
    settle();
    EXPECT_FALSE(audition.trackID());
}

// A variant saved in Romanian keeps its stored name and shows its default
// name in the window's language: the row, the summary and the candidates.
TEST_F(VariantsTest, AVariantSavedInRomanianShowsInTheWindowsLanguage) {
    settings->setText("lang", "ro");
    show(modelTrackOps(*model));
    click(section()->saveButton());
    // The name is made in the language of the moment it was saved and then kept as data.
    EXPECT_EQ(dialog().variants->front().name, QStringLiteral("Varianta A"));
    click(find<KeyButton>("comparePrepare"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->audition().busy(); }, 60000));
    settle();
    EXPECT_EQ(find<Segmented>("compareCandidates")->spec().labels, QStringList({"Original", "Curente", "A"}));
    // Nothing is prepared again between the two checks, so the labels must be worked out when they
    // are shown and not stored with the prepared audio.
    settings->setText("lang", "en");
    settle();
    EXPECT_EQ(find<Segmented>("compareCandidates")->spec().labels, QStringList({"Original", "Current", "A"}));
    auto* row = find<QWidget>("variantRow0");
    ASSERT_TRUE(row);
    QStringList texts;
    for (auto* label : row->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("Variant A")) << texts.join(" | ").toStdString();
    EXPECT_EQ(dialog().variants->front().name, QStringLiteral("Varianta A")) << "stored as it was";
}

} // namespace

namespace {

TEST_F(VariantsTest, AFailedPreparationIsShownInWords) {
    QFile bad(dir.filePath("bad.wav"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The file exists and has the right extension but no wave header, so it is reading its content
    // that fails and not finding it.
    bad.write("not a wave file at all");
    bad.close();
    Track t = dialog();
    t.url = QUrl::fromLocalFile(bad.fileName());
    // Replaces the whole track list, so the other two tracks are passed along unchanged; leaving
    // them out would remove them.
    model->commit(Change::replace({t, model->tracks()[1], model->tracks()[2]}).quiet());
    show(modelTrackOps(*model));
    click(find<KeyButton>("comparePrepare"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->audition().busy(); }, 60000));
    settle();
    ASSERT_TRUE(model->audition().error());
    auto* error = find<insp::Caption>("compareError");
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), "Track “bad”: " + L(K::errFormat, Lang::en)); // named as the editor sees it
    // The text contains a name taken from a file, so it must be shown as plain text; otherwise
    // characters such as < could be read as markup.
    EXPECT_EQ(error->textFormat(), Qt::PlainText);
}

} // namespace

namespace {

// A prepared comparison with a variant, at every width of the column.
TEST_F(VariantsTest, NothingIsCutAtAnyWidthOfTheColumn) {
    show(modelTrackOps(*model));
    click(section()->saveButton());
    click(find<KeyButton>("comparePrepare"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->audition().busy(); }, 60000));
    settle();
    // Makes sure the candidates are really on show, since a section without them would pass the
    // width check without testing it.
    ASSERT_TRUE(find<Segmented>("compareCandidates")->isVisible());
    expectNothingCut();
}

} // namespace
