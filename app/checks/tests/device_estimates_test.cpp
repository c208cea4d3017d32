// Device estimates and the memory measure.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>

#include "checks/device_estimates.h"
#include "checks/process_memory.h"

namespace zuvo::app::checks {
namespace {

// Checks the device figures and the memory reading without depending on the machine's sound
// hardware. One test goes through the environment to look for a sink; the others hand fixed facts
// or text to the pure overloads, so frame counts and periods can be compared exactly. Microseconds
// become frames at the sink's rate before they are added up, and a memory figure that cannot be
// read is -1.
TEST(DeviceEstimates, WithoutASoundServerTheDeviceIsUnknown) {
    QTemporaryDir dir;
    // A socket path inside a fresh folder, so nothing can be listening there.
    const QByteArray server = "unix:" + dir.filePath("no-server").toUtf8();
    const QByteArray old = qgetenv("PULSE_SERVER");
    // qgetenv gives an empty value both for unset and for set but empty; this flag lets the end
    // restore the right one.
    const bool had = qEnvironmentVariableIsSet("PULSE_SERVER");
    qputenv("PULSE_SERVER", server);
    EXPECT_FALSE(defaultSink(2000));
    EXPECT_EQ(deviceEstimates(), Json({{"dispozitiv", "necunoscut"}}));
    if (had) qputenv("PULSE_SERVER", old);
    else qunsetenv("PULSE_SERVER");
}

TEST(DeviceEstimates, TheSinksFiguresInFramesAndTheDisplayPeriod) {
    // 10000 µs at 44100 Hz is 441 frames and 25000 µs is 1102.5, so the total is 441 + 1103 = 1544
    // frames, about 35 ms.
    const Json e = deviceEstimates(SinkFacts{44100, "Ieșire", 10000, 25000}, 0);
    EXPECT_EQ(e["nume_dispozitiv"], "Ieșire");
    const Json& a = e["audio_ieșire_estimare"];
    EXPECT_EQ(a["rată_Hz"], 44100.0);
    EXPECT_EQ(a["latență_dispozitiv_cadre"], 441);
    EXPECT_EQ(a["buffer_cadre"], 1103); // 1102.5 rounded half away from zero
    EXPECT_EQ(a["safety_offset_cadre"], 0);
    EXPECT_EQ(a["latență_flux_cadre"], 0);
    EXPECT_DOUBLE_EQ(a["total_estimat_ms"].get<double>(), 1544.0 / 44100 * 1000);
    // No screen rate: 60 Hz.
    EXPECT_EQ(e["afișaj_estimare"]["rată_reîmprospătare_Hz"], 60);
    EXPECT_DOUBLE_EQ(e["afișaj_estimare"]["perioadă_ms"].get<double>(), 1000.0 / 60);

    // A rate of 0 becomes 48000 in the rate and in the total; no name, no key.
    const Json z = deviceEstimates(SinkFacts{0, "", 0, 20000}, 75);
    EXPECT_FALSE(z.contains("nume_dispozitiv"));
    EXPECT_EQ(z["audio_ieșire_estimare"]["rată_Hz"], 48000.0);
    EXPECT_DOUBLE_EQ(z["audio_ieșire_estimare"]["total_estimat_ms"].get<double>(), 20.0);
    EXPECT_EQ(z["afișaj_estimare"]["rată_reîmprospătare_Hz"], 75);
}

TEST(ProcessMemory, ResidentSizeFromTheStatusText) {
    // 204800 kB / 1024 = 200 MiB; the VmPeak line ahead of it must not be taken instead.
    EXPECT_DOUBLE_EQ(residentMiB(QByteArray("Name:\tZUVO\nVmPeak:\t  9 kB\nVmRSS:\t  204800 kB\nVmData: 1 kB\n")), 200);
    EXPECT_EQ(residentMiB(QByteArray("Name:\tZUVO\n")), -1);
    EXPECT_EQ(residentMiB(QByteArray("VmRSS:\t  x kB\n")), -1);
    // The test's own process: only a plausible range can be asked for.
    const double now = residentMiB();
    EXPECT_GT(now, 1);
    EXPECT_LT(now, 4096);
}

} // namespace
} // namespace zuvo::app::checks
