/*
 * Plays through the rules for the Space, Return and click shortcuts on a real project and returns
 * what it saw. transportCheck presses play while the imported file is still rendering, waits for
 * the mix, then tries the keys in a text field, after a click on a button, in an unregistered
 * window and in an Open dialog. The events are built here and handed straight to the callbacks in
 * `keys`, not sent through Qt. Observations go into r.rest and broken rules into r.fails. The
 * steps share one model's playing state, so their order matters.
 */
#include "checks/windows/transport_check.h"

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include <chrono>
#include <memory>

#include <qcoro/qcorotimer.h>

#include "checks/model_waits.h"
#include "controls/focus_flags.h"
#include "model/project_import.h"
#include "model/project_model.h"
#include "model/render_results.h"
#include "model/transport.h"

namespace zuvo::app::checks {

namespace {

using namespace std::chrono_literals;

constexpr double kRenderTimeoutS = 300;
// An upper limit; makeKey returns as soon as the window is active.
constexpr auto kActivationWait = std::chrono::seconds(2);

Json transportState(const ProjectModel& model) {
    return Json{{"playPending", model.transport().playPending()}, {"playing", model.transport().playing()}};
}

// A window of `size` whose children are placed by frames given from its
// lower-left corner, y upwards.
std::unique_ptr<QWidget> makeWindow(const QString& title, QSize size) {
    auto window = std::make_unique<QWidget>(nullptr, Qt::Window);
    window->setWindowTitle(title);
    // Needed before place(), which reads the height of the parent.
    window->setFixedSize(size);
    // The unique_ptr owns the window; if close() deleted it too, it would be destroyed twice.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    return window;
}
void place(QWidget* child, const QRect& fromBottom) {
    // Qt counts y from the top. The field at 150 from the bottom, 24 high, in a window of 200 gets
    // y = 200 - 150 - 24 = 26.
    const int height = child->parentWidget()->height();
    child->setGeometry(fromBottom.x(), height - fromBottom.y() - fromBottom.height(), fromBottom.width(),
                       fromBottom.height());
}

// Shows the window, raises it and asks for it to become the active window;
// the window system answers in its own time, so this waits briefly.
QCoro::Task<> makeKey(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
    const auto deadline = std::chrono::steady_clock::now() + kActivationWait;
    // Polls every 10 ms, letting the event loop turn in between. When the time runs out it returns
    // without an error, and the caller carries on with a window that may not be active.
    while (QApplication::activeWindow() != &window && std::chrono::steady_clock::now() < deadline)
        co_await QCoro::sleepFor(10ms);
}

// The window's text field is being edited.
bool editing(const QWidget& window) { return FocusFlags::shared().textEditing(window.focusWidget()); }

// A new event is made for each press, so that an accepted flag left by one handler does not carry
// over to the next step.
QKeyEvent spaceKey() { return QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")); }
QKeyEvent returnKey() { return QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")); }

} // namespace

// `wav` and `keys` are taken by value and live in the coroutine's frame across the waits. `model`
// is a reference, so the caller has to keep it alive until the task ends.
QCoro::Task<CheckResult> transportCheck(QString wav, ProjectModel& model, TransportKeys keys) {
    CheckResult r;
    // Only notes the text and goes on, so one run can report several broken rules.
    const auto fail = [&r](const QString& text) { r.fails << text; };

    work(QStringLiteral("transport"));
    model.clearProject();
    importFiles(model, {QUrl::fromLocalFile(wav)});

    // Space before there is a mix: the request is held.
    keys.playPause();
    // There is no co_await between the import, the press and this reading, so the state is
    // recorded before the coroutine gives way to the event loop.
    r.rest["după_spațiu_în_timpul_randării"] = transportState(model);
    if (!(model.transport().playPending() && !model.transport().playing()))
        fail(QStringLiteral("Spațiu în timpul randării nu a reținut redarea"));

    // The one early return: without a finished mix the later steps would have nothing to play.
    if (!co_await idle(model, kRenderTimeoutS)) {
        fail(QStringLiteral("randare: ") + textOr(model.results().error(), QStringLiteral("?")));
        co_return r;
    }
    // Gives the held playback time to start once the render is done.
    co_await QCoro::sleepFor(500ms);
    r.rest["după_randare"] = transportState(model);
    if (!(model.transport().playing() && !model.transport().playPending()))
        fail(QStringLiteral("redarea reținută nu a pornit la terminarea randării"));

    // Besides being a check, this leaves playback stopped for the steps with the window.
    keys.playPause();
    if (model.transport().playing()) fail(QStringLiteral("al doilea Spațiu nu a oprit redarea"));

    // The test window: a text field and a button, registered for shortcuts.
    std::unique_ptr<QWidget> window = makeWindow(QStringLiteral("ZUVO · transport"), QSize(400, 200));
    auto* field = new QLineEdit(window.get());
    place(field, QRect(10, 150, 150, 24));
    auto* button = new QPushButton(QStringLiteral("M"), window.get());
    place(button, QRect(10, 20, 120, 30));
    // Comes before setFocus, because Qt gives a widget the keyboard focus only while its window is
    // active.
    co_await makeKey(*window);
    keys.registerWindow(window.get());
    field->setFocus(Qt::OtherFocusReason);
    // Read before the key is sent. If the field is not in editing, the result of the next step
    // says nothing about text fields, so that case gets a failure text of its own.
    const bool fieldEditing = editing(*window);
    r.rest["câmp_în_editare"] = fieldEditing;

    QKeyEvent space = spaceKey();
    // The return value says whether the shortcuts took the key. The field itself receives nothing
    // from this call.
    const bool consumedInField = keys.key(window.get(), &space);
    r.rest["spațiu_în_câmp_consumat_de_transport"] = consumedInField;
    if (!fieldEditing) fail(QStringLiteral("câmpul nu a intrat în editare (testul nu e valid)"));
    if (consumedInField) fail(QStringLiteral("Spațiu în câmp de text a fost consumat de transport"));

    // A click on the button, at its (5, 5), given to the window.
    const QPointF inWindow = button->mapTo(window.get(), QPointF(5, 5));
    QMouseEvent click(QEvent::MouseButtonPress, inWindow, window->mapToGlobal(inWindow), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    keys.click(window.get(), &click);
    // Read with no wait in between: the click has to end the editing before keys.click returns.
    // The button never gets the event, so the change can only come from the shortcuts.
    const bool endedByClick = !editing(*window);
    r.rest["editare_încheiată_după_clic_pe_buton"] = endedByClick;
    if (!endedByClick) fail(QStringLiteral("clicul pe buton nu a încheiat editarea câmpului"));

    // Two things are needed for Space after the click: it is consumed, and the playing state flips
    // from this value. A key taken without any effect therefore fails as well.
    const bool before = model.transport().playing();
    QKeyEvent spaceAfterClick = spaceKey();
    const bool consumedAfterClick = keys.key(window.get(), &spaceAfterClick);
    r.rest["spațiu_după_clic_consumat_de_transport"] = consumedAfterClick;
    r.rest["redare_după"] = Json{{"înainte", before}, {"după", model.transport().playing()}};
    if (!consumedAfterClick || model.transport().playing() == before)
        fail(QStringLiteral("după clicul pe buton, Spațiu nu a ajuns la transport"));

    // Return in the field: the rules end the editing on the next turn.
    if (model.transport().playing()) model.transport().stop();
    field->setFocus(Qt::OtherFocusReason);
    QKeyEvent enter = returnKey();
    // The return value is ignored; what counts is whether the field has left editing after the
    // wait.
    keys.key(window.get(), &enter);
    co_await QCoro::sleepFor(200ms);
    const bool endedByReturn = !editing(*window);
    r.rest["editare_încheiată_după_Return"] = endedByReturn;
    if (!endedByReturn) fail(QStringLiteral("Return nu a încheiat editarea câmpului"));

    // A window that is not registered, like the settings window.
    {
        std::unique_ptr<QWidget> other = makeWindow(QStringLiteral("ZUVO · setări"), QSize(300, 120));
        auto* check = new QPushButton(QStringLiteral("Bifă"), other.get());
        place(check, QRect(10, 40, 120, 30));
        co_await makeKey(*other);
        // The focus is on a button, not a text field, so the key must be passed on because of the
        // window and not because of text editing.
        check->setFocus(Qt::OtherFocusReason);
        const bool playingBefore = model.transport().playing();
        QKeyEvent spaceThere = spaceKey();
        // Not being consumed is not enough: the playing state must also be unchanged, which
        // catches shortcuts that toggle playback and still return false.
        const bool passed = !keys.key(other.get(), &spaceThere) && model.transport().playing() == playingBefore;
        r.rest["spațiu_în_fereastră_neînregistrată_trece_neconsumat"] = passed;
        if (!passed)
            fail(QStringLiteral("Spațiu într-o fereastră neînregistrată (Setări) a fost consumat de transport"));
        other->close();
    }

    // An Open dialog, made and never shown.
    {
        QFileDialog open(nullptr, QString(), QString());
        // Makes it Qt's own widget dialog, not the platform's, so there is a QWidget that the key
        // can be tried on.
        open.setOption(QFileDialog::DontUseNativeDialog);
        open.setFileMode(QFileDialog::ExistingFile);
        open.setAcceptMode(QFileDialog::AcceptOpen);
        const bool playingBefore = model.transport().playing();
        QKeyEvent spaceThere = spaceKey();
        // The same double condition as for the unregistered window, again without a call to
        // registerWindow.
        const bool passed = !keys.key(&open, &spaceThere) && model.transport().playing() == playingBefore;
        r.rest["spațiu_în_dialog_Open_rămâne_dialogului"] = passed;
        if (!passed) fail(QStringLiteral("Spațiu într-un dialog Open a fost consumat de transport"));
    }

    window->close();
    co_return r;
}

} // namespace zuvo::app::checks
