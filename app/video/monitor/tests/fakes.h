/*
 * Replaces decoding so that a test decides when each answer arrives. The player records opens,
 * rates and seeks and moves its picture only when told; the backend answers a probe or still at
 * once or, with the matching hold flag set, parks the coroutine on an answer object until the test
 * calls give(). Tests change the public fields directly, before the call that reads them. The log
 * helpers and waitFor serve tests that must wait for the monitor or read what it wrote.
 */
#pragma once
// A player and a backend that tests drive by hand.

#include <memory>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include "video/monitor/video_backend.h"
#include "video/monitor/video_player.h"

namespace zuvo::app::test {

// The time does not advance by itself, whatever the rate: a test sets it, or finishSeek() does.
class FakePlayer final : public VideoPlayer {
public:
    struct Seek {
        double target;
        std::function<void()> done;
    };
    void open(const QString& path, int generation) override {
        opened.push_back(path);
        lastGeneration = generation;
        item = true;
        time = 0;
        rateValue = 0;
    }
    void close() override {
        item = false;
        rateValue = 0;
        ++closes;
    }
    bool hasItem() const override { return item; }
    double currentTime() const override { return item ? time : kNoTime; }
    float rate() const override { return rateValue; }
    void setRate(float r) override {
        rateValue = r;
        rates.push_back(r);
    }
    void seek(double seconds, std::function<void()> done) override { seeks.push_back({seconds, std::move(done)}); }
    AudioOff audioTracksDisabled() const override { return {audio, audio}; }
    // Completes the oldest seek still open; the picture lands on its target.
    void finishSeek() {
        // Taken out of the list before done() runs, since the completion may ask for another seek
        // and push onto the same vector. The list must not be empty.
        Seek s = std::move(seeks.front());
        seeks.erase(seeks.begin());
        // Set first so that the completion reads the landed time.
        time = s.target;
        s.done();
    }
    void status(bool ready, const QString& error = {}) { reportStatus(lastGeneration, ready, error); }
    void statusFor(int generation, bool ready, const QString& error) { reportStatus(generation, ready, error); }

    bool item = false;
    double time = 0;
    float rateValue = 0;
    int audio = 0;
    int closes = 0;
    int lastGeneration = 0;
    std::vector<QString> opened;
    std::vector<float> rates;
    std::vector<Seek> seeks;
};

// A probe answer the test releases; probes answer at once unless held.
class Answer final : public QObject {
    Q_OBJECT
public:
    VideoFacts facts;
    std::optional<QImage> still;
    void give() { emit given(); }
signals:
    void given();
};

class FakeBackend final : public VideoBackend {
public:
    QCoro::Task<VideoFacts> probe(QString path) override {
        probed.push_back(path);
        if (!hold) co_return facts;
        auto answer = std::make_shared<Answer>();
        // A copy taken at the call: later edits of the backend's facts miss this probe, while
        // edits of held[i]->facts before give() reach it.
        answer->facts = facts;
        held.push_back(answer);
        co_await qCoro(answer.get(), &Answer::given);
        co_return answer->facts;
    }
    QCoro::Task<std::optional<QImage>> still(QString, double) override {
        // The flag is read once per call; clearing it later does not release a still already held.
        if (!holdStill) co_return stillImage;
        auto answer = std::make_shared<Answer>();
        answer->still = stillImage;
        heldStills.push_back(answer);
        co_await qCoro(answer.get(), &Answer::given);
        co_return answer->still;
    }
    VideoPlayer& player() override { return fakePlayer; }

    FakePlayer fakePlayer;
    VideoFacts facts = [] {
        VideoFacts f;
        f.outcome = VideoFacts::Outcome::Ok;
        f.displaySize = QSize(320, 240);
        f.fps = 25;
        f.duration = 10;
        return f;
    }();
    std::optional<QImage> stillImage = QImage(4, 3, QImage::Format_RGB32);
    bool hold = false;
    bool holdStill = false;
    std::vector<std::shared_ptr<Answer>> held;
    std::vector<std::shared_ptr<Answer>> heldStills;
    std::vector<QString> probed;
};

// The lines the log gained since `from` bytes.
inline QStringList logLinesSince(qint64 from) {
    QFile f(qEnvironmentVariable("ZUVO_LOG_FILE"));
    // A log that cannot be opened reads as no lines.
    if (!f.open(QIODevice::ReadOnly)) return {};
    f.seek(from);
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}
inline qint64 logSize() { return QFile(qEnvironmentVariable("ZUVO_LOG_FILE")).size(); }

// Runs the event loop until `done` or `ms` passed.
template <typename F>
bool waitFor(F done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more, so a condition met by the last round of events counts despite the timeout.
    return done();
}

} // namespace zuvo::app::test
