// The transport check's own reporting: against a shortcut centre that
// breaks its rules, and a render that fails.
#include <gtest/gtest.h>

#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <cmath>

#include "checks/windows/transport_check.h"
#include "media/playback/tests/wav_header.h"
#include "model/project_model.h"
#include "model/render_results.h"
#include "model/tests/app_folders.h"
#include "model/transport.h"
#include "shell/core/settings.h"

namespace zuvo::app::checks {
namespace {

// One second of a 440 Hz tone, 48 kHz mono 16-bit.
void writeTone(const QString& path) {
    // 48000 samples of 2 bytes make 96000 bytes, the size the header states. The peak of 8000 is
    // about a quarter of the 16-bit range.
    QByteArray samples;
    for (int i = 0; i < 48000; ++i) {
        const qint16 v = qint16(8000 * std::sin(2 * M_PI * 440 * i / 48000.0));
        samples.append(reinterpret_cast<const char*>(&v), 2);
    }
    QFile file(path);
    // In a helper, ASSERT leaves only the helper; the calling test goes on and then fails on the
    // missing file.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(wavHeader(WavSamples::Pcm, 1, 48000, 16, quint32(samples.size())) + samples);
}

// A centre that takes every Space and never ends an editing: each broken
// rule is reported by its own text.
TEST(TransportCheck, ACentreThatTakesEverySpaceFailsByName) {
    QTemporaryDir dir;
    useAppFolders(dir, QStringLiteral(ZUVO_CLI));
    // The check's work folder is expected under this base, as the assertion on ZUVO_WORK_DIR near
    // the end shows.
    qputenv("ZUVO_WORK_BASE", QFile::encodeName(dir.filePath("base")));
    const QString wav = dir.filePath("tone.wav");
    writeTone(wav);
    Settings settings(dir.filePath("settings.json"));
    ProjectModel model(false, settings);

    // Stops a playback that is pending as well as a running one, so two presses in a row always
    // cancel out.
    const auto toggle = [&model] {
        if (model.transport().playing() || model.transport().playPending()) model.transport().stop();
        else model.play();
    };
    // Says that it consumed each key, but acts only on Space; Return and clicks do nothing, so the
    // field stays in editing.
    TransportKeys greedy{
        .playPause = toggle,
        .key =
            [toggle](QWidget*, QKeyEvent* event) {
                if (event->key() == Qt::Key_Space) toggle();
                return true;
            },
        .click = [](QWidget*, QMouseEvent*) {},
        .registerWindow = [](QWidget*) {},
    };
    const CheckResult r = QCoro::waitFor(transportCheck(wav, model, greedy));
    // The texts come in the order of the check's steps. The steps on held playback and on Space
    // after the click are absent, because this centre does toggle the transport there and reports
    // the key as taken.
    EXPECT_EQ(r.fails, (QStringList{
                           "Spațiu în câmp de text a fost consumat de transport",
                           "clicul pe buton nu a încheiat editarea câmpului",
                           "Return nu a încheiat editarea câmpului",
                           "Spațiu într-o fereastră neînregistrată (Setări) a fost consumat de transport",
                           "Spațiu într-un dialog Open a fost consumat de transport",
                       }));
    EXPECT_EQ(r.rest["câmp_în_editare"], true);
    EXPECT_EQ(r.rest["spațiu_în_câmp_consumat_de_transport"], true);
    EXPECT_EQ(r.rest["după_randare"], (Json{{"playPending", false}, {"playing", true}}));
    EXPECT_EQ(qgetenv("ZUVO_WORK_DIR"), QFile::encodeName(dir.filePath("base/w_transport")));
    // The environment belongs to the whole test process, so it is put back for the tests that
    // follow.
    clearAppFolders();
    qunsetenv("ZUVO_WORK_BASE");
}

// Uses a script in place of the engine to make the render fail, and expects the check to stop
// there with the model's own error as the single failure.
TEST(TransportCheck, AFailedRenderEndsTheCheckWithTheModelsError) {
    QTemporaryDir dir;
    // The engine of this tree, except that every render fails.
    const QString engine = dir.filePath("failing-engine.sh");
    QFile script(engine);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // For "render" the script prints an error event to stderr and exits with 2. Any other command
    // goes to the real engine with its arguments unchanged, so importing the file still works.
    script.write("#!/bin/sh\n"
                 "if [ \"$1\" = render ]; then\n"
                 "  echo '{\"code\":\"E_INTERNAL\",\"contract\":\"zuvo.contract/0\",\"event\":\"error\","
                 "\"message\":\"no\"}' >&2\n"
                 "  exit 2\n"
                 "fi\n"
                 "exec '" ZUVO_CLI "' \"$@\"\n");
    script.close();
    // The script has to be executable before the model starts it as its engine.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    useAppFolders(dir, engine);
    const QString wav = dir.filePath("tone.wav");
    writeTone(wav);
    Settings settings(dir.filePath("settings.json"));
    ProjectModel model(false, settings);
    // Counts the calls to key, click and registerWindow, but not those to playPause, which the
    // check uses before the render ends.
    int keys = 0;
    TransportKeys counted{
        .playPause = [&model] { model.play(); },
        .key = [&keys](QWidget*, QKeyEvent*) { return ++keys, false; },
        .click = [&keys](QWidget*, QMouseEvent*) { ++keys; },
        .registerWindow = [&keys](QWidget*) { ++keys; },
    };
    const CheckResult r = QCoro::waitFor(transportCheck(wav, model, counted));
    ASSERT_TRUE(model.results().error());
    EXPECT_EQ(r.fails, QStringList{"randare: " + model.results().error()->text()});
    // Only the state recorded before the render is there, since the check returned before it could
    // add more.
    EXPECT_EQ(r.rest, (Json{{"după_spațiu_în_timpul_randării", {{"playPending", true}, {"playing", false}}}}));
    EXPECT_EQ(keys, 0) << "returns at once";
    clearAppFolders();
}

} // namespace
} // namespace zuvo::app::checks
