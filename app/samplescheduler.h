// SPDX-License-Identifier: MIT
#pragma once

// When the window's samples and copies are carried out: the waits of a sample
// (for the pointer's position, for a screen that cannot be read yet, for the
// user's pick), its deadline, and the requests that wait behind it.

#include "desktopservices.h"
#include "outcome.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QObject>

#include <deque>
#include <functional>

// Carries out sample and copy requests one at a time, in the order they came.
// A sample reads the pixel under the pointer once the pointer's position has
// caught up with the pointer, looks again while the screen cannot be read yet
// until its deadline, and asks the user to click the pixel where the pointer
// cannot be followed; it settles a sample that gets no colour itself, with
// why. The requests that come meanwhile wait behind it, a pick's too (a copy
// then copies what the pick wrote), except a newer sample during a pick: the
// user changed their mind, and it takes the pick over; the sample it took
// over is cancelled. The rows belong to the receiver of its signals.
class SampleScheduler : public QObject
{
    Q_OBJECT

public:
    // How long a sample waits for a screen that cannot be read yet (a screen
    // cast still starting, its first frame not there), and how often it looks.
    static constexpr int kScreenReadyTimeoutMs = 2000;
    static constexpr int kScreenRetryMs = 50;

    // The colour of one screen pixel, opaque; invalid where none can be read.
    using PixelProbe = std::function<QColor(int x, int y)>;
    // A colour's text as the rows would hold it, which a pick may show.
    using ColourText = desktop::ScreenReader::ColourText;

    // screen, which may be null (nothing can be read), must outlive this
    // object. A sample reads its pixel through probe: the window's own, so
    // that the preview and the samples read pixels the same way; a pick is
    // given text, the window's text for a colour.
    SampleScheduler(desktop::ScreenReader *screen, PixelProbe probe, ColourText text, QObject *parent = nullptr);
    // Reads through probePixel on screen; a pick shows no text.
    explicit SampleScheduler(desktop::ScreenReader *screen, QObject *parent = nullptr);

    // Samples the pixel under the pointer into row id: colourSampled when it
    // has a colour, else settle with why not; at once when nothing waits.
    // A request that waits on the user's pick, its own or one before it, is
    // told so (Settle::waitsOnUser).
    void sample(uint id, Settle settle);
    // Copies row id in its turn: copyDue, at once when nothing waits.
    void copy(uint id, Settle settle);

signals:
    // A sample into row id read this opaque colour; the receiver writes it
    // and settles.
    void colourSampled(uint id, const QColor &colour, const Settle &settle);
    // The copy of row id has its turn; the receiver carries it out and settles.
    void copyDue(uint id, const Settle &settle);

private:
    // What the scheduler waits for before the next request has its turn.
    enum class Wait {
        Nothing,
        // A sample's next attempt, on a timer.
        Retry,
        // The user's pick.
        Pick,
    };
    struct Request {
        bool isSample;
        uint id;
        Settle settle;
    };

    // Hands the request its turn, or has it wait behind the one under way.
    void request(Request request);
    // One attempt at reading the pixel under the pointer for a sample; tried
    // again until the deadline while the screen cannot be read yet.
    void trySample(uint id, QDeadlineTimer deadline, Settle settle);
    // The next attempt, delayMs from now; requests that come meanwhile wait
    // behind it, so that presses are carried out in the order they came.
    void trySampleLater(uint id, QDeadlineTimer deadline, Settle settle, int delayMs);
    // The pick under way ended with pick: the sample's colour, or why not.
    void pickEnded(uint id, const Settle &settle, const desktop::ScreenReader::PickResult &pick);
    // A newer sample takes the pick under way over: it is cancelled, and the
    // requests that came between have their turn.
    void takeOverPick();
    // Carries out the requests that waited behind a sample, in order, until
    // one of them has to wait in its turn.
    void runWaitingRequests();

    desktop::ScreenReader *const screen;
    const PixelProbe probe;
    const ColourText text;
    Wait waitsFor = Wait::Nothing;
    // The pick under way: its sample, and a number that tells its answer from
    // that of a pick taken over before.
    uint pickRow = 0;
    Settle pickSettle;
    quint64 pickNumber = 0;
    // The requests that came after the one under way.
    std::deque<Request> waitingRequests;
};
