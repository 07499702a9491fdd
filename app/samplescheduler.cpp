// SPDX-License-Identifier: MIT
// The order and the waits of the window's samples and copies.
#include "samplescheduler.h"

#include "pixelprobe.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace {

// A sample's texts are the window's: translated in its context.
RequestOutcome notSampled(uint id, const QString &why)
{
    return RequestOutcome::failure(
        QCoreApplication::translate("MainWindow", "nothing was sampled into row %1: %2").arg(id).arg(why));
}

} // namespace

SampleScheduler::SampleScheduler(desktop::ScreenReader *screen, PixelProbe probe, ColourText text, QObject *parent)
    : QObject(parent)
    , screen(screen)
    , probe(std::move(probe))
    , text(std::move(text))
{
}

SampleScheduler::SampleScheduler(desktop::ScreenReader *screen, QObject *parent)
    : SampleScheduler(
        screen, [screen](int x, int y) { return probePixel(screen, x, y); }, ColourText(), parent)
{
}

void SampleScheduler::sample(uint id, Settle settle)
{
    request({true, id, std::move(settle)});
}

void SampleScheduler::copy(uint id, Settle settle)
{
    request({false, id, std::move(settle)});
}

void SampleScheduler::request(Request request)
{
    // The requests between the pick and this sample have their turn first,
    // and one of them may be a sample that opens a pick again.
    while (request.isSample && waitsFor == Wait::Pick)
        takeOverPick();
    if (waitsFor != Wait::Nothing) {
        if (waitsFor == Wait::Pick)
            request.settle.waitsOnUser();
        waitingRequests.push_back(std::move(request));
        return;
    }
    if (!request.isSample) {
        emit copyDue(request.id, request.settle);
        return;
    }
    // A cast the desktop ended is asked for again now that it is wanted.
    if (screen)
        screen->resume();
    const QDeadlineTimer deadline(kScreenReadyTimeoutMs);
    // Where the pointer's position lags behind the pointer, a read at once
    // would find the place it has just left: often Huesnap's own window,
    // which it leaves on its way to the pixel.
    const int lagMs = screen ? screen->pointerLagMs() : 0;
    if (lagMs > 0)
        trySampleLater(request.id, deadline, std::move(request.settle), lagMs);
    else
        trySample(request.id, deadline, std::move(request.settle));
}

void SampleScheduler::trySample(uint id, QDeadlineTimer deadline, Settle settle)
{
    const desktop::ScreenRoute route = screen ? screen->route() : desktop::ScreenRoute::None;
    // Where the pointer cannot be followed, the user shows the pixel by a click.
    if (route == desktop::ScreenRoute::PickOnly || route == desktop::ScreenRoute::DesktopPick) {
        const QPointer<SampleScheduler> self(this);
        const quint64 number = ++pickNumber;
        const bool asked = screen->pickColor(
            [self, id, settle, number](desktop::ScreenReader::PickResult pick) {
                // A pick that was taken over has been answered already.
                if (self && self->waitsFor == Wait::Pick && self->pickNumber == number)
                    self->pickEnded(id, settle, pick);
            },
            text);
        if (asked) {
            waitsFor = Wait::Pick;
            pickRow = id;
            pickSettle = settle;
            settle.waitsOnUser();
            for (const Request &waiting : waitingRequests)
                waiting.settle.waitsOnUser();
            return;
        }
    }
    if (route == desktop::ScreenRoute::None) {
        // Waiting would not help.
        settle(notSampled(id, QCoreApplication::translate("MainWindow", "no colour can be read under the pointer")));
        return;
    }
    const std::optional<QPoint> pointer = probePointer(screen);
    const QColor colour = pointer ? probe(pointer->x(), pointer->y()) : QColor();
    if (colour.isValid()) {
        emit colourSampled(id, colour, settle);
        return;
    }
    if (!deadline.hasExpired()) {
        trySampleLater(id, deadline, std::move(settle), kScreenRetryMs);
        return;
    }
    // A made-up colour on the clipboard would be worse than none.
    settle(notSampled(id, screen->isOpen()
                              ? QCoreApplication::translate("MainWindow", "no colour can be read under the pointer")
                              : QCoreApplication::translate("MainWindow", "the screen was not ready in time")));
}

void SampleScheduler::pickEnded(uint id, const Settle &settle, const desktop::ScreenReader::PickResult &pick)
{
    waitsFor = Wait::Nothing;
    pickSettle = Settle();
    if (!pick.colour) {
        settle(notSampled(id, pick.cancelled
                                  ? QCoreApplication::translate("MainWindow", "the pick was cancelled")
                                  : QCoreApplication::translate("MainWindow", "the pick gave no usable colour")));
    } else {
        emit colourSampled(id, opaqueColour(*pick.colour), settle);
    }
    runWaitingRequests();
}

void SampleScheduler::takeOverPick()
{
    const Settle takenOver = std::move(pickSettle);
    pickSettle = Settle();
    waitsFor = Wait::Nothing;
    // Its answer, when the screen still gives one, finds no pick of that number.
    ++pickNumber;
    takenOver(RequestOutcome::cancellation(
        QCoreApplication::translate("MainWindow", "nothing was sampled into row %1: a newer sample took its pick over")
            .arg(pickRow)));
    runWaitingRequests();
}

void SampleScheduler::trySampleLater(uint id, QDeadlineTimer deadline, Settle settle, int delayMs)
{
    waitsFor = Wait::Retry;
    QTimer::singleShot(delayMs, this, [this, id, deadline, settle] {
        waitsFor = Wait::Nothing;
        trySample(id, deadline, settle);
        runWaitingRequests();
    });
}

void SampleScheduler::runWaitingRequests()
{
    while (waitsFor == Wait::Nothing && !waitingRequests.empty()) {
        Request next = std::move(waitingRequests.front());
        waitingRequests.pop_front();
        request(std::move(next));
    }
}
