/*
 * Draws the main window's content off screen and writes one PNG for each combination of direction,
 * dark or light scheme, and language. The model is prepared once: demo tracks and a video come
 * from the folders and files named in environment variables, and the playhead is set before the
 * video's still is requested. Each image then gets a newly built window state and view, while the
 * model, a private settings store and the system scheme are shared by all of them. The store and
 * the scheme are therefore set before the views are built.
 */
#include "checks/windows/concept_renders.h"

#include <QBoxLayout>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>

#include <qcoro/qcorotimer.h>

#include "base/samples.h"
#include "checks/check_frame.h"
#include "checks/windows/still_image.h"
#include "controls/static_render.h"
#include "model/project_model.h"
#include "model/transport.h"
#include "model/video_part.h"
#include "shell/core/settings.h"
#include "shell/theme/system_scheme.h"
#include "video/monitor/video_monitor.h"
#include "views/common/appearance.h"
#include "views/common/window_state.h"
#include "views/inspector/inspector_column.h"
#include "views/inspector/track_tab.h"
#include "views/main_window/content_view.h"
#include "views/main_window/toolbar.h"
#include "views/timeline/timeline_area.h"
#include "views/video/video_dock.h"
#include "views/video/video_toolbar_buttons.h"

namespace zuvo::app::checks {

namespace {

using namespace std::chrono_literals;

constexpr QSize kWindowSize(1180, 700);
constexpr qreal kScale = 2;
constexpr auto kVideoWait = std::chrono::seconds(15);

// The window settings the images take from the editor's store.
const QString kLayoutKeys[] = {QStringLiteral("rowH"), QStringLiteral("inspectorW"), QStringLiteral("inspOpen"),
                               QStringLiteral("inspHidden")};

// `start` is a position in samples on the project's timeline and may be negative, as for the
// effects track, which begins 4800 samples before zero.
Track demoTrack(const QString& fixtures, QString id, const QString& file, Role role, std::int64_t start, double gainDb,
                bool mute) {
    Track t;
    t.id = std::move(id);
    t.url = QUrl::fromLocalFile(fixtures + QLatin1Char('/') + file);
    t.role = role;
    t.startSample = start;
    t.gainDb = gainDb;
    t.mute = mute;
    return t;
}

// Loads the reference video and waits, up to 15 seconds, for it and its
// still; then asks for the still at the playhead.
QCoro::Task<> loadVideo(ProjectModel& model, const QString& path) {
    VideoMonitor& monitor = model.videoPart().monitor();
    monitor.load(QUrl::fromLocalFile(path), 0);
    monitor.setOffset(offsetFromText(envVar("ZUVO_VIDEO_OFFSET")));
    const auto deadline = std::chrono::steady_clock::now() + kVideoWait;
    // Both conditions are needed, since a ready video may not have its still yet. Running out of
    // time is not an error: the request below is made either way and the images are still written.
    while (std::chrono::steady_clock::now() < deadline &&
           !(monitor.state().is(VideoState::Kind::Ready) && monitor.still()))
        co_await QCoro::sleepFor(50ms);
    // The clip's own time is the playhead less the video's offset: a playhead at 96000 with an
    // offset of 24000 asks for the picture 72000 samples into the clip, converted to seconds.
    co_await monitor.loadStill(double(model.transport().playhead()) / kProjectRateHz -
                               double(monitor.offsetSamples()) / kProjectRateHz);
}

// The main window's content as the application builds it, over `state`:
// the inspector with the video dock above it, the timeline, the toolbar's
// video buttons.
void assemble(ContentView& view, WindowState& state) {
    view.setInspector(new InspectorColumn(state, modelTrackOps(state.model())));
    view.setTimelineArea(new TimelineArea(state));
    QWidget* column = view.inspectorColumn();
    // The dock goes in at index 0, above what the column already holds. A column whose layout is
    // not a box layout is left without a dock.
    if (auto* stack = qobject_cast<QBoxLayout*>(column->layout()))
        stack->insertWidget(0, new VideoDock(state, state.model().videoPart().monitor(), column));
    // A widget can sit in one parent only, so the full and the compact row each get buttons of
    // their own.
    for (ToolbarRow* row : {view.toolbar()->fullRow(), view.toolbar()->compactRow()})
        row->videoSlot()->layout()->addWidget(new VideoToolbarButtons(state));
}

} // namespace

std::vector<Track> demoTracks(const QString& fixtures) {
    return {
        demoTrack(fixtures, "dialog", "demo_dialog_44k1_mono_pcm24.wav", Role::Dialogue, 0, 0, false),
        demoTrack(fixtures, "music", "demo_music_96k_stereo_f32.wav", Role::Music, 24000, -6, false),
        demoTrack(fixtures, "sfx", "demo_sfx_48k_mono_pcm16.wav", Role::Sfx, -4800, 0, true),
    };
}

// Takes an optional sign and digits, nothing else: "+4800" gives 4800, while "12.5", " 12", an
// empty text and an absent one give 0. The \z anchor also refuses a trailing newline, which $
// would let through. A number too large for 64 bits matches the pattern but fails the conversion,
// and gives 0 as well.
std::int64_t offsetFromText(const std::optional<QString>& text) {
    static const QRegularExpression integer(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!text || !integer.match(*text).hasMatch()) return 0;
    bool ok = false;
    const qlonglong value = text->toLongLong(&ok);
    return ok ? value : 0;
}

// Direction, scheme and language all go into the name, so the images of one run do not overwrite
// each other; a dark one is "zuvo_", the direction, "_inchis_", the language and ".png".
QString conceptFileName(const QString& folder, Direction direction, bool dark, Lang lang) {
    return folder + QStringLiteral("/zuvo_") + rawValue(direction) + QLatin1Char('_') +
           (dark ? QStringLiteral("inchis") : QStringLiteral("deschis")) + QLatin1Char('_') + rawValue(lang) +
           QStringLiteral(".png");
}

// `folder` is taken by value because the coroutine outlasts the call that starts it; `model` is a
// reference and has to live until the task is done. Without ZUVO_FIXTURES the model keeps the
// tracks it came with, and without ZUVO_VIDEO no video is loaded.
QCoro::Task<> renderConcepts(ProjectModel& model, QString folder) {
    if (const auto fixtures = envVar("ZUVO_FIXTURES")) {
        model.commit(Change::replace(demoTracks(*fixtures)).quiet());
        co_await model.render();
    }
    model.transport().seek(kConceptPlayhead, false);
    if (const auto video = envVar("ZUVO_VIDEO")) co_await loadVideo(model, *video);

    // The views read style, scheme and language from their settings store:
    // a private one holds the constants of each image beside the editor's
    // window settings.
    QTemporaryDir scratch;
    // Without a scratch folder there is no private store, so no image is written. The store is
    // declared after the folder and is thus destroyed first, while its file's folder still exists.
    if (!scratch.isValid()) co_return;
    Settings fixed(scratch.filePath(QStringLiteral("settings.json")));
    const Settings& editor = Settings::standard();
    for (const QString& key : kLayoutKeys) {
        // A key's type is not known here, so number, boolean and text are tried in turn and the
        // first that yields a value is copied under the same type. A key the editor has not set
        // stays unset in the private store too.
        if (const auto n = editor.number(key)) fixed.setNumber(key, *n);
        else if (const auto b = editor.boolean(key)) fixed.setBoolean(key, *b);
        else if (const auto t = editor.text(key)) fixed.setText(key, *t);
    }
    SystemScheme system(ColorScheme::light, nullptr);
    for (const Direction direction : kAllDirections) {
        for (const bool dark : {true, false}) {
            for (const Lang lang : kAllLangs) {
                fixed.setText(QStringLiteral("direction"), rawValue(direction));
                fixed.setText(QStringLiteral("appearance"), rawValue(dark ? Appearance::dark : Appearance::light));
                fixed.setText(QStringLiteral("lang"), rawValue(lang));
                applyAppearance(dark ? ColorScheme::dark : ColorScheme::light, system, direction);
                // Declared before the view so that it is destroyed after it, since the view and
                // the widgets assembled into it are built on this state.
                WindowState state(model, fixed, system);
                ContentView view(state);
                assemble(view, state);
                // Shown without reaching the screen, so that every part the
                // window would show is laid out and drawn; the views' own
                // deferred updates run before the picture is taken.
                setStaticRender(&view, true);
                view.setAttribute(Qt::WA_DontShowOnScreen);
                view.resize(kWindowSize);
                view.show();
                // Each wait hands control back to the event loop, which is what lets the deferred
                // updates run; a blocking sleep would hold them up.
                for (int turn = 0; turn < 3; ++turn) co_await QCoro::sleepFor(10ms);
                writePng(view.renderImage(kWindowSize, kScale), conceptFileName(folder, direction, dark, lang));
            }
        }
    }
}

// The lambda captures nothing and gets the folder as a parameter, which is copied into the
// coroutine's frame; a capture would live in the lambda object and could be gone after a
// suspension. The model is a local of that same frame, so it stays alive until the last image is
// written.
void runConceptsMode(const QString& folder) {
    runRenderMode(
        folder,
        [](QString into) -> QCoro::Task<> {
            ProjectModel model(false, Settings::standard());
            co_await renderConcepts(model, into);
        },
        QStringLiteral("concepte scrise în "));
}

} // namespace zuvo::app::checks
