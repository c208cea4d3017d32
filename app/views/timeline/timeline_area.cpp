/*
 * Keeps the headers, lanes, playhead and footer in step with the project model and the window
 * state. Change signals arrive in the on...() handlers, which pick the cheapest sufficient update:
 * placePlayhead() alone, relayout() for geometry, or rebuildRows() for row contents, each of the
 * later ones ending in the one before. Gestures and scrolling in the lanes go the other way, into
 * the transport and the view state, and return as change signals. The geometry in geo_ is
 * recomputed by every layout pass and is what the playhead and reveal() rely on.
 */
#include "views/timeline/timeline_area.h"

#include <QEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "controls/static_render.h"
#include "media/playback/wave_file.h"
#include "media/waveform/scroll_observer.h"
#include "media/waveform/wave_source.h"
#include "model/project_model.h"
#include "model/render_results.h"
#include "model/timeline_span.h"
#include "model/transport.h"
#include "model/view_state.h"
#include "shell/core/log.h"
#include "shell/theme/surface.h"
#include "views/common/window_state.h"
#include "views/common/window_texts.h"
#include "views/timeline/header_values.h"
#include "views/timeline/lanes_scroller.h"
#include "views/timeline/timeline_footer.h"
#include "views/timeline/track_header.h"

namespace zuvo::app {

namespace {

using G = TimelineGeometry;

// The hint of an empty project: centred, wrapped text in the dim colour.
class DropHint : public QWidget {
public:
    explicit DropHint(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("dropHint"));
        // The hint lies over the grid, so mouse events must pass through it to what is beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QString text;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QFont f;
        f.setPixelSize(12);
        painter.setFont(f);
        painter.setPen(themePalette(this).dim);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, text);
    }
};

// The grid paints the window's background behind the rows.
class Grid : public QWidget {
public:
    Grid() { setObjectName(QStringLiteral("timelineGrid")); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), themePalette(this).bg); }
};

} // namespace

TimelineArea::TimelineArea(WindowState& state, QWidget* parent)
    : QWidget(parent), model_(state.model()), state_(state) {
    setObjectName(QStringLiteral("timelineArea"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    vscroll_ = new QScrollArea(this);
    vscroll_->setObjectName(QStringLiteral("timelineScroll"));
    vscroll_->setFrameShape(QFrame::NoFrame);
    vscroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    vscroll_->setWidgetResizable(false);
    vscroll_->viewport()->setAutoFillBackground(false);
    grid_ = new Grid;
    // The scroll area takes ownership of the grid, which is why the grid is created without a
    // parent. Headers, lanes and hint are the grid's children and so scroll vertically with it.
    vscroll_->setWidget(grid_);
    lanes_ = new LanesScroller(grid_);
    auto* hint = new DropHint(grid_);
    hint_ = hint;
    // Sits where the first track header would be: one row gap below the ruler and as wide as the
    // header column. It is shown only while there are no rows.
    hint->setGeometry(int(G::kLead), int(G::kGridPadV + G::kRulerH + G::kRowGap), int(G::kHeaderW), 120);
    footer_ = new TimelineFooter(state_, this);
    // The viewport gets narrower when the vertical scroll bar appears, although this widget keeps
    // its size, so resizeEvent() alone would miss that change.
    vscroll_->viewport()->installEventFilter(this);
    column->addWidget(vscroll_, 1);
    column->addWidget(footer_);

    connect(&model_, &ProjectModel::changed, this, [this](ProjectModel::Field f) { onModel(int(f)); });
    connect(&model_.results(), &parts::RenderResults::changed, this,
            [this](parts::RenderResults::Field f) { onResults(int(f)); });
    connect(&model_.transport(), &parts::Transport::changed, this,
            [this](parts::Transport::Field f) { onTransport(int(f)); });
    connect(&model_.viewState(), &parts::ViewState::changed, this,
            [this](parts::ViewState::Field f) { onView(int(f)); });
    // Language, row height and selection fallback live in the window state.
    connect(&state_, &WindowState::changed, this, [this] {
        // The language is copied first because both calls below read lang_: accessible names,
        // header texts and lane names are all built from it.
        lang_ = state_.lang();
        nameScrollers();
        rebuildRows();
    });
    connect(&state_, &WindowState::paletteChanged, this, [this] { rebuildRows(); });
    connect(&state_, &WindowState::trackRevealed, this, &TimelineArea::reveal);
    lang_ = state_.lang();
    nameScrollers();
    // Half a pixel of tolerance stops an echo between the scroller and the model. With 100.3
    // stored and 100 reported the difference is 0.3 and nothing is written; a report of 101
    // differs by 0.7 and is stored.
    lanes_->observer()->setOnChange([this](double x) {
        if (std::abs(x - model_.viewState().timelineScrollX()) >= 0.5) model_.viewState().setTimelineScrollX(x);
    });
    connect(lanes_, &LanesScroller::scrubbed, this, [this](std::int64_t s) {
        // Set again on every scrub step, before the seek, so the transport already knows about the
        // scrubbing when the position arrives. Every way out of a gesture has to clear it.
        model_.transport().setScrubbing(true);
        model_.transport().seek(s, false);
    });
    connect(lanes_, &LanesScroller::gestureEnded, this, [this](std::int64_t s, bool drag) {
        Log::write(QStringLiteral("transport"),
                   QStringLiteral("gest cronologie: ") + (drag ? QStringLiteral("tragere") : QStringLiteral("clic")));
        // The closing seek passes true where the scrub steps pass false, and it runs while
        // scrubbing is still set; the flag is cleared last.
        model_.transport().seek(s, true);
        model_.transport().setScrubbing(false);
    });
    // A lost gesture has no final position, so the flag is cleared without another seek and the
    // last scrubbed position stands.
    connect(lanes_, &LanesScroller::gestureLost, this, [this] { model_.transport().setScrubbing(false); });
    // Start values for onView(), so that a first notification carrying the same zoom does not
    // recentre the lanes.
    lastPps_ = model_.viewState().pixelsPerSecond();
    lastFit_ = model_.viewState().fit();
    rebuildRows();
}

TimelineArea::~TimelineArea() = default;

// The two focus stops that scroll: the whole timeline and its lanes.
void TimelineArea::nameScrollers() {
    vscroll_->setAccessibleName(L(K::timelineArea, lang_));
    lanes_->setAccessibleName(L(K::timelineLanes, lang_));
}

// The bounds keep the height at one pixel or more after relayout() rounds it: a stored 0.3 becomes
// 1 and not 0.
double TimelineArea::rowH() const { return std::clamp(state_.rowH(), 1.0, 10000.0); }

void TimelineArea::setStaticRender(bool on) {
    static_ = on;
    // The policy changes before the layout because a bar that goes away widens the viewport, and
    // relayout() reads that width.
    vscroll_->setVerticalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    relayout();
}

namespace {

// The interval of the mix on show: the report's, else the peak table's; none
// before the first mix and while a failure holds the render.
std::optional<TimelineInterval> mixInterval(const ProjectModel& model) {
    const auto& results = model.results();
    if (results.renderBlocked()) return std::nullopt;
    if (results.report()) return TimelineInterval{results.report()->interval_start, results.report()->interval_samples};
    if (results.peaks()) return TimelineInterval{results.peaks()->interval_start, results.peaks()->interval_samples};
    return std::nullopt;
}

} // namespace

TimelineInputs TimelineArea::inputs(const ProjectModel& model, double width, bool staticRender) {
    TimelineInputs in;
    // Without a mix of the state on show (none yet, one of an older state
    // while a render is on its way, a project just opened), the span its
    // files tell.
    in.interval = mixInterval(model);
    // A missing or empty span leaves the interval as it was, so a stale mix still gives the
    // timeline its extent when the files cannot.
    if (!in.interval || model.results().stale())
        if (const auto span = model.timelineSpan().span(); span && span->length > 0)
            in.interval = TimelineInterval{span->start, span->length};
    in.fit = model.viewState().fit();
    in.pixelsPerSecond = model.viewState().pixelsPerSecond();
    in.scrollX = model.viewState().timelineScrollX();
    in.staticRender = staticRender;
    in.width = width;
    return in;
}

void TimelineArea::onModel(int field) {
    using F = ProjectModel::Field;
    // The selection is part of each header's and lane's spec, so a new selection needs the rows
    // rebuilt just as an edited track does.
    switch (F(field)) {
    case F::Tracks:
    case F::SelectedID:
        rebuildRows();
        break;
    case F::Preview:
    case F::PreviewStart:
        relayout(); // the span shown before a mix
        break;
    default:
        break;
    }
}

void TimelineArea::onResults(int field) {
    using F = parts::RenderResults::Field;
    // Report, peaks and error only affect the interval on show, for which a layout is enough.
    // Waveforms are held in the lane specs, so changes to them rebuild the rows, which also lays
    // them out.
    switch (F(field)) {
    case F::Report:
    case F::Peaks:
    case F::Error:
        relayout();
        break;
    case F::SrcWaves:
    case F::ProcWaves:
    case F::ProcWaveSig:
    case F::Stale:
        rebuildRows();
        break;
    default:
        break;
    }
}

// Playhead changes move the playhead only; no geometry is recomputed and no row is touched.
void TimelineArea::onTransport(int field) {
    if (parts::Transport::Field(field) == parts::Transport::Field::Playhead) placePlayhead();
}

void TimelineArea::onView(int field) {
    using F = parts::ViewState::Field;
    switch (F(field)) {
    case F::TimelineScrollX:
        relayout();
        break;
    case F::PixelsPerSecond:
    case F::Fit: {
        // The layout comes first so that centring works with the new scale. Comparing with the
        // remembered values keeps a notification without a real change from moving the view.
        // Leaving fit through the zoom slider sends two changes, one for the fit flag and one for
        // the scale, and each that differs recentres.
        const parts::ViewState& view = model_.viewState();
        relayout();
        const bool changed = view.pixelsPerSecond() != lastPps_ || view.fit() != lastFit_;
        lastPps_ = view.pixelsPerSecond();
        lastFit_ = view.fit();
        if (changed && !static_) lanes_->centreOnPlayhead();
        break;
    }
    case F::WaveMode:
    case F::WaveVZoom:
        rebuildRows();
        break;
    }
}

namespace {

std::shared_ptr<const WaveFileSource> source(const WaveMap& waves, const QString& id) {
    // An unknown id and an entry without a file both give null, which rebuildRows() treats as no
    // waveform.
    const auto it = waves.find(id);
    if (it == waves.end() || !it->second) return nullptr;
    return std::make_shared<WaveFileSource>(it->second);
}

} // namespace

// Gives every row a fresh header spec and lane spec from the current model, then lays everything
// out. Callers therefore need no relayout() of their own. Headers are matched to tracks by index,
// so headers_ must end up exactly as long as the track list before the specs are handed out.
void TimelineArea::rebuildRows() {
    const auto& tracks = model_.tracks();
    const bool anySolo = anySoloed(tracks);
    const bool processed = model_.viewState().waveMode() == WaveMode::Processed;
    const auto selected = state_.selected();
    const std::optional<QString> sel = selected ? std::optional<QString>(selected->id) : std::nullopt;

    // Header widgets are reused by position and surplus ones go from the end. Removing the first
    // of three tracks drops the third widget, and the other two take over the remaining tracks
    // through setSpec(). Hiding takes a header off the screen at once, as deleteLater() waits for
    // the event loop.
    while (headers_.size() > tracks.size()) {
        // A header may be removing its own track right now: let it return first.
        headers_.back()->hide();
        headers_.back()->deleteLater();
        headers_.pop_back();
    }
    while (headers_.size() < tracks.size()) {
        auto* header = new TrackHeader(model_, state_.settings(), grid_);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        header->show();
        headers_.push_back(header);
    }
    std::vector<LaneSpec> lanes;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const Track& t = tracks[i];
        const bool isSel = sel && *sel == t.id;
        HeaderSpec h;
        h.track = t;
        h.lang = lang_;
        h.sel = isSel;
        h.opacity = headerOpacity(t, anySolo);
        h.roleName = roleName(t.role, lang_);
        h.secondary = secondaryLine(t, tracks, lang_, timeString);
        // The name follows the row and not the track, so trackHeader0 is always the top row.
        headers_[i]->setObjectName(QStringLiteral("trackHeader%1").arg(i));
        headers_[i]->setSpec(std::move(h));

        LaneSpec l;
        l.name = t.trackName(lang_);
        l.role = t.role;
        l.startSample = t.startSample;
        l.mute = t.mute;
        l.dimmed = silenced(t, anySolo);
        l.sel = isSel;
        const auto srcWave = source(model_.results().srcWaves(), t.id);
        // The clip's body without a waveform when its waveform could not be made.
        l.sourceFrames = srcWave ? srcWave->frames() : model_.timelineSpan().trackLength(t).value_or(0);
        if (processed) {
            const auto procWave = source(model_.results().procWaves(), t.id);
            // A processed wave brings its own origin, which need not be the track's start. Without
            // one the origin keeps its default and the lane gets a null wave.
            if (procWave) l.waveOrigin = procWave->origin();
            l.wave = procWave;
            l.level = 1;
        } else {
            l.wave = srcWave;
            l.waveOrigin = t.startSample;
            // Source files do not contain the track's gain, so it is applied as an amplitude
            // factor: 0 dB gives 1, -6 dB about 0.5 and +20 dB gives 10. Processed waves are drawn
            // at level 1.
            l.level = std::pow(10.0, t.gainDb / 20);
        }
        l.vzoom = model_.viewState().waveVZoom();
        l.processedMode = processed;
        l.lang = lang_;
        lanes.push_back(std::move(l));
    }
    lanes_->setLanes(std::move(lanes));
    relayout();
}

// Computes the geometry from the model and the viewport's width, then places lanes, headers, hint
// and grid. It may be entered again from its own steps: resizing the grid can bring up the
// vertical scroll bar, which narrows the viewport and calls back through eventFilter(). Such a
// call only sets again_, and the loop repeats with the new width instead of nesting.
void TimelineArea::relayout() {
    if (busy_) {
        again_ = true;
        return;
    }
    busy_ = true;
    do {
        // Cleared at the start of the pass, so that a request made at any point during it brings
        // another pass.
        again_ = false;
        const double width = vscroll_->viewport()->width();
        geo_ = TimelineGeometry::compute(inputs(model_, width, static_));
        const int rowH = int(std::lround(this->rowH()));
        const int rows = int(model_.tracks().size());
        LanesScroller::Content c;
        c.geo = geo_;
        c.rowH = rowH;
        c.rows = rows;
        c.staticRender = static_;
        c.lang = lang_;
        // Processed waves of an older state are dimmed to 0.75; source waves do not depend on a
        // render and keep full opacity.
        c.opacity = model_.results().stale() && model_.viewState().waveMode() == WaveMode::Processed ? 0.75 : 1;
        const int laneX = int(G::kLead + G::kHeaderW);
        const int laneW = static_ ? std::max(int(width) - laneX, 0) : int(std::lround(geo_.avail + 20));
        // The same 20 pixels are in both widths. With 800 available the lane is 820 wide: content
        // of 800 fits without a bar, while 801 gives 821 and needs one.
        const bool bar = !static_ && geo_.contentW + 20 > laneW;
        const int barH = bar ? lanes_->horizontalScrollBar()->sizeHint().height() : 0;
        lanes_->setContent(c);
        // Read after setContent(), which passes the new row count and height. The result sizes
        // both the lanes and the grid, so the two stay consistent.
        const int columnH = lanes_->columnHeight();
        lanes_->setGeometry(laneX, int(G::kGridPadV), laneW, columnH + barH);
        // Row i lies below i + 1 gaps and i rows: the third header has three gaps and two row
        // heights above it, counted from the ruler's bottom. The lanes have to use the same
        // spacing to line up. The second bound covers a layout that runs before rebuildRows() has
        // matched the headers to the tracks.
        for (int i = 0; i < rows && i < int(headers_.size()); ++i)
            headers_[std::size_t(i)]->setGeometry(int(G::kLead),
                                                  int(G::kGridPadV + G::kRulerH) + (i + 1) * int(G::kRowGap) + i * rowH,
                                                  int(G::kHeaderW), rowH);
        // The cast holds because the constructor puts a DropHint into hint_ and nothing replaces
        // it.
        static_cast<DropHint*>(hint_)->text = L(K::dropHint, lang_);
        hint_->setVisible(rows == 0);
        const int gridH = int(2 * G::kGridPadV) + columnH + barH;
        const int viewH = vscroll_->viewport()->height();
        // In a static render the grid fills at least the viewport; otherwise it is exactly as high
        // as its content, so the scroll area scrolls only when rows do not fit.
        grid_->resize(int(width), static_ ? std::max(gridH, viewH) : gridH);
        placePlayhead();
    } while (again_);
    busy_ = false;
}

void TimelineArea::placePlayhead() {
    // The playhead counts in the mix: none without one.
    const bool mix = geo_.hasInterval && mixInterval(model_);
    lanes_->setPlayhead(mix ? std::optional<std::int64_t>(model_.transport().playhead()) : std::nullopt);
}

// An unknown id is ignored, and so is any request during a static render, where nothing scrolls.
void TimelineArea::reveal(const QString& id) {
    const auto& tracks = model_.tracks();
    const auto it = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == id; });
    if (it == tracks.end() || static_) return;
    // Brings geo_ and the header positions up to date first, since both scroll targets below are
    // read from them.
    relayout();
    const std::size_t row = std::size_t(it - tracks.begin());
    if (row < headers_.size()) vscroll_->ensureWidgetVisible(headers_[row], 0, int(G::kRowGap));
    // With an unknown length the end equals the start, so the clip is treated as a single point at
    // its beginning.
    const SamplePos end = it->startSample + model_.timelineSpan().trackLength(*it).value_or(0);
    lanes_->bringIntoView(geo_.xOf(it->startSample), geo_.xOf(end));
}

void TimelineArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void TimelineArea::paintEvent(QPaintEvent*) {
    // A window drawn into an image marks itself just before it draws: lay
    // the whole content out before the rows paint.
    if (staticRender(this) != static_) setStaticRender(staticRender(this));
    QPainter(this).fillRect(rect(), themePalette(this).bg);
}

bool TimelineArea::eventFilter(QObject* watched, QEvent* event) {
    // W is the width the vertical scroll view offers the grid.
    if (watched == vscroll_->viewport() && event->type() == QEvent::Resize) relayout();
    // The event is observed and not consumed, so the scroll area still handles its viewport's
    // resize.
    return QWidget::eventFilter(watched, event);
}

} // namespace zuvo::app
