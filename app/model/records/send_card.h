#pragma once
// The card that follows one send of the finished tracks back to Resolve,
// from the destination check to Resolve's acknowledgement, and the ways a
// send fails. Plain values; nothing of a send is saved.

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "model/records/summary.h"

namespace zuvo::app {

struct SendCard {
    enum class Phase : std::uint8_t { checking, rendering, writing, waiting, done, failed, already };

    Phase phase = Phase::checking;
    double progress = 0;     // return render, 0 to 1
    int written = 0;         // return files written
    QString folder;          // the return folder
    QString project;         // named by the acknowledgement
    QString timeline;        // named by the acknowledgement
    QString tracksText;      // "3" or "3–6"
    QStringList names;       // Resolve tracks that received the result
    QString cause;           // why the send failed
    QString recover;         // what the editor can do; "" for the general advice
    bool waitedLong = false; // acknowledgement awaited over 12 seconds
    QString montage;         // the edit that was taken over, in one line
    QString source;          // "project / timeline" the edit came from
    QString dest;            // "project / timeline" of the destination
    QString identity;        // the destination's identity text
    QString note;            // message of the acknowledgement
    QString mode = "new";    // "new" or "update"
    std::vector<ProcLine> proc;
    std::optional<double> sumLUFS;
    std::optional<double> sumTP;
    std::optional<double> sumPeak;
    bool sumMaster = false;
    bool sumLimiter = true;

    explicit SendCard(Phase p = Phase::checking) : phase(p) {}
    bool operator==(const SendCard&) const = default;

    // checking, rendering and writing.
    static bool busy(Phase p) { return p <= Phase::writing; }
    bool busy() const { return busy(phase); }
};

// Why a send failed; tooLong: the return would not fit a WAV file. An
// awaited result made before its answer holds the default, noTracks.
enum class SendFail : std::uint8_t { noTracks, render, write, tooLong, allSilent, cancelled };

} // namespace zuvo::app
