/*
 * Drives EditBinding from real controls and directly, and checks that each gesture ends as one
 * entry in the undo history. The path under test runs from a control through its binding to a
 * setter, which commits an edited copy of the track to the model. A group opened by begin holds
 * back the undo step until end, or until the binding is destroyed. The first test also reads the
 * session file to see that the result was saved.
 */
#include "views/common/edit_binding.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include "controls/level_slider.h"
#include "controls/param_field.h"
#include "controls/reset_button.h"
#include "model/undo_history.h"
#include "view_fixture.h"

using namespace zuvo::app;
using zuvo::app::test::makeTrack;
using zuvo::app::test::ViewFixture;

namespace {

const QString kLabel = QStringLiteral("volum pistă");

// The left button goes in as held and not as newly pressed, which is how Qt describes a move
// during a drag.
void moveWith(QWidget* widget, QPoint at) {
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(widget, &move);
}

// NaN stands for an unreadable file or a missing gain. It equals nothing, so a comparison with 0
// cannot pass by accident.
double sessionGain(const ViewFixture& f) {
    QFile file(f.dir.filePath(QStringLiteral("support/session.zuvo")));
    if (!file.open(QIODevice::ReadOnly)) return std::nan("");
    const QJsonObject doc = QJsonDocument::fromJson(file.readAll()).object();
    return doc.value("tracks").toArray().at(0).toObject().value("gainDb").toDouble(std::nan(""));
}

// A track's volume on a slider, a field and a reset button, all bound to
// the track through one setter.
struct VolumeRow {
    // Persistence is on because sessionGain reads the saved file. The fixture comes before the
    // window so that it is destroyed after it: the controls and their bindings refer to its model
    // and settings.
    ViewFixture f{true};
    QWidget window;
    LevelSlider* slider;
    ParamField* field;
    ResetButton* reset;
    QLineEdit* other;

    VolumeRow() {
        // The quiet commit seeds the track without an undo step; otherwise the counts below would
        // start at one.
        f.model->commit(Change::replace({makeTrack("T1")}).quiet());
        auto* column = new QVBoxLayout(&window);
        LevelSliderSpec s;
        s.lo = -60;
        s.hi = 12;
        s.step = 0.5;
        s.defaultValue = 0;
        slider = new LevelSlider(f.settings, s);
        slider->setFixedWidth(206);
        ParamFieldSpec p;
        p.lo = -60;
        p.hi = 12;
        p.unit = "dB";
        p.lang = Lang::en;
        field = new ParamField(p);
        reset = new ResetButton(Lang::en, true);
        other = new QLineEdit;
        for (QWidget* w : std::initializer_list<QWidget*>{slider, field, reset, other}) column->addWidget(w);
        // Each call copies the current track and changes only the gain. The lambda keeps `this`,
        // so the row must stay where it was built while the controls live.
        const auto setGain = [this](double db) {
            Track t = f.model->tracks().front();
            t.gainDb = db;
            f.model->commit(Change::edit(t));
        };
        EditBinding::bind(slider, *f.model, kLabel, setGain);
        EditBinding::bind(field, *f.model, kLabel, setGain);
        // This binding is made by hand because the click handler needs a pointer to it. The button
        // is its parent and also the sender, so the two go together.
        auto* resetBinding = new EditBinding(*f.model, kLabel, setGain, reset);
        QObject::connect(reset, &KeyButton::clicked, resetBinding, [resetBinding] { resetBinding->reset(0); });
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    double gain() const { return f.model->tracks().front().gainDb; }
};

} // namespace

TEST(EditBinding, DragTypedValueAndResetAreOneUndoStepEach) {
    VolumeRow row;
    auto& undo = row.f.model->undoHistory().undoStack();

    // A drag over many events: one step.
    const int y = row.slider->height() / 2;
    const QPoint knob(int(row.slider->knobCentrePx()) + 3, y);
    QTest::mousePress(row.slider, Qt::LeftButton, {}, knob);
    // Ten moves, 4 to 40 px from the press, each able to commit a value; only the release may turn
    // them into an undo step.
    for (int dx = 4; dx <= 40; dx += 4) moveWith(row.slider, knob + QPoint(dx, 0));
    QTest::mouseRelease(row.slider, Qt::LeftButton, {}, knob + QPoint(40, 0));
    ASSERT_EQ(undo.size(), 1u);
    EXPECT_EQ(undo.back().label, kLabel);
    EXPECT_GT(row.gain(), 0);
    // The file is read straight after the release with no wait, so the save must be complete by
    // then.
    EXPECT_EQ(sessionGain(row.f), row.gain());

    // A typed value: one step at its confirmation.
    QTest::mouseClick(row.field, Qt::LeftButton, {}, row.field->textRect().center());
    ASSERT_TRUE(row.field->editing());
    row.field->editor()->selectAll();
    // Inserting over the selection replaces the old number, and Return confirms it. No step may
    // appear before that.
    row.field->editor()->insert("-6.5");
    QTest::keyClick(row.field->editor(), Qt::Key_Return);
    ASSERT_EQ(undo.size(), 2u);
    EXPECT_EQ(undo.back().label, kLabel);
    EXPECT_DOUBLE_EQ(row.gain(), -6.5);
    EXPECT_EQ(sessionGain(row.f), -6.5);

    // A reset: one more.
    QTest::mouseClick(row.reset, Qt::LeftButton);
    ASSERT_EQ(undo.size(), 3u);
    EXPECT_EQ(undo.back().label, kLabel);
    EXPECT_EQ(row.gain(), 0);
    EXPECT_EQ(sessionGain(row.f), 0);

    // Three steps minus one leaves two, so undo must still be possible. A group left open would
    // block it, as the next test shows.
    row.f.model->undo();
    EXPECT_DOUBLE_EQ(row.gain(), -6.5);
    EXPECT_TRUE(row.f.model->undoHistory().canUndo()) << "no edit group was left open";
}

TEST(EditBinding, EndWithoutBeginAndRepeatedBeginsKeepOneGroup) {
    ViewFixture f;
    f.model->commit(Change::replace({makeTrack("T1")}).quiet());
    auto setter = [&f](double db) {
        Track t = f.model->tracks().front();
        t.gainDb = db;
        f.model->commit(Change::edit(t));
    };
    QObject owner;
    EditBinding b(*f.model, "master", setter, &owner);
    // An end with no begin must be harmless: no step and no broken state for the group that
    // follows.
    b.end();
    EXPECT_TRUE(f.model->undoHistory().undoStack().empty());
    b.begin();
    // Begins do not nest: the single end below has to close the group in spite of the second
    // begin.
    b.begin();
    b.value(-3);
    b.value(-4);
    EXPECT_FALSE(f.model->undoHistory().canUndo()) << "the group is open";
    b.end();
    ASSERT_EQ(f.model->undoHistory().undoStack().size(), 1u);
    EXPECT_EQ(f.model->undoHistory().undoStack().back().label, "master");
    EXPECT_TRUE(f.model->undoHistory().canUndo());
}

TEST(EditBinding, AnEditStillOpenIsClosedWhenTheControlGoes) {
    ViewFixture f;
    f.model->commit(Change::replace({makeTrack("T1")}).quiet());
    {
        // The owner leaves scope with the edit begun and never ended, and takes the binding with
        // it. The fixture outlives both, so the group can still be closed on a live model.
        QObject owner;
        auto* b = new EditBinding(
            *f.model, "fade-in",
            [&f](double v) {
                Track t = f.model->tracks().front();
                t.gainDb = v;
                f.model->commit(Change::edit(t));
            },
            &owner);
        b->begin();
        b->value(2);
    }
    EXPECT_TRUE(f.model->undoHistory().canUndo());
    EXPECT_EQ(f.model->undoHistory().undoStack().back().label, "fade-in");
}
