/*
 * Reads the default output's latency from the PulseAudio server and the refresh rate from the
 * screen, and turns both into a JSON estimate. The server query is a chain of callbacks on a
 * private main loop: a ready context asks for the server's information, that names the default
 * sink, and the sink's entry fills a Query. Whichever callback ends the chain sets done, which
 * stops the loop in defaultSink.
 */
#include "checks/device_estimates.h"

#include <QGuiApplication>
#include <QScreen>

#include <chrono>
#include <cmath>

#include <pulse/pulseaudio.h>

namespace zuvo::app::checks {

namespace {

// Shared by the three callbacks through their data pointer. It lives on the stack of defaultSink,
// so no callback may run after that function returns.
struct Query {
    pa_context* context = nullptr;
    std::optional<SinkFacts> sink;
    bool done = false;
};

void onSink(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* q = static_cast<Query*>(data);
    // A successful query calls back once with the entry and eol 0, then again with a positive eol;
    // an error gives a negative one. Only that closing call ends the wait.
    if (eol != 0 || !info) {
        q->done = true;
        return;
    }
    SinkFacts s;
    s.rateHz = info->sample_spec.rate;
    s.name = QString::fromUtf8(info->description && *info->description ? info->description : info->name);
    s.latencyUs = info->latency;
    s.configuredLatencyUs = info->configured_latency;
    q->sink = s;
}

void onServer(pa_context* c, const pa_server_info* info, void* data) {
    auto* q = static_cast<Query*>(data);
    if (!info || !info->default_sink_name) {
        q->done = true;
        return;
    }
    // Dropping the operation's reference does not cancel the request. Without an operation no
    // callback would come, so the wait has to end here.
    if (pa_operation* op = pa_context_get_sink_info_by_name(c, info->default_sink_name, onSink, q))
        pa_operation_unref(op);
    else q->done = true;
}

void onState(pa_context* c, void* data) {
    auto* q = static_cast<Query*>(data);
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
        if (pa_operation* op = pa_context_get_server_info(c, onServer, q)) pa_operation_unref(op);
        else q->done = true;
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        q->done = true;
        break;
    default:
        break;
    }
}

std::uint32_t frames(std::uint64_t us, double rateHz) {
    // 50 000 µs at 48 000 Hz give 2400 frames.
    return static_cast<std::uint32_t>(std::llround(double(us) * rateHz / 1e6));
}

} // namespace

std::optional<SinkFacts> defaultSink(int timeoutMs) {
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) return std::nullopt;
    Query q;
    q.context = pa_context_new(pa_mainloop_get_api(loop), "ZUVO");
    if (q.context) {
        pa_context_set_state_callback(q.context, onState, &q);
        // The flag keeps the query from starting a sound server where none runs.
        if (pa_context_connect(q.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) q.done = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!q.done) {
            const auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            // Polls for at most 100 ms at a time, so the deadline is looked at again even when the
            // server stays silent.
            if (pa_mainloop_prepare(loop, int(std::min<long long>(left.count(), 100000))) < 0 ||
                pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
                break;
        }
        if (!q.done) q.sink.reset(); // no whole answer in time
        // Disconnecting a live context calls onState with the terminated state, which sets done;
        // the timeout test above must therefore come first, and q must still exist.
        pa_context_disconnect(q.context);
        pa_context_unref(q.context);
    }
    pa_mainloop_free(loop);
    return q.sink;
}

int displayRefreshHz() {
    // Screens exist only under a QGuiApplication; a plain QCoreApplication gets the default.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 60;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int hz = screen ? int(std::lround(screen->refreshRate())) : 0;
    return hz > 0 ? hz : 60;
}

Json deviceEstimates(const std::optional<SinkFacts>& sink, int refreshHz) {
    if (!sink) return {{"dispozitiv", "necunoscut"}};
    const double rate = sink->rateHz > 0 ? sink->rateHz : 48000;
    const std::uint32_t device = frames(sink->latencyUs, rate);
    const std::uint32_t buffer = frames(sink->configuredLatencyUs, rate);
    // The server reports no safety offset and no per-stream latency of its own.
    const std::uint32_t safety = 0;
    const std::uint32_t stream = 0;
    // Added as doubles, so the sum cannot wrap at 32 bits. 2400 device frames and 1200 buffer
    // frames at 48 000 Hz give 3600 frames, or 75 ms.
    const double total = double(device) + safety + stream + buffer;
    Json out = Json::object();
    if (!sink->name.isEmpty()) out["nume_dispozitiv"] = sink->name.toStdString();
    out["audio_ieșire_estimare"] = {
        {"rată_Hz", rate},
        {"latență_dispozitiv_cadre", device},
        {"safety_offset_cadre", safety},
        {"latență_flux_cadre", stream},
        {"buffer_cadre", buffer},
        {"total_estimat_ms", total / rate * 1000},
        {"notă", "estimare din proprietățile PulseAudio; nu e măsurată acustic; Bluetooth/AirPlay adaugă "
                 "zeci–sute de ms, neacoperite"}};
    const int hz = refreshHz > 0 ? refreshHz : 60;
    out["afișaj_estimare"] = {{"rată_reîmprospătare_Hz", hz},
                              {"perioadă_ms", 1000.0 / hz},
                              {"notă", "imaginea apare cel mult o perioadă mai târziu, plus latența monitorului; "
                                       "nemăsurate"}};
    return out;
}

Json deviceEstimates() { return deviceEstimates(defaultSink(), displayRefreshHz()); }

} // namespace zuvo::app::checks
