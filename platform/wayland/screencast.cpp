// SPDX-License-Identifier: MIT
// The screen cast's state machine: its opening, its recovery after PipeWire
// or the portal went away, and its end.
#include "screencast.h"

#include "dbusanswer.h"
#include "restoretokenfile.h"
#include "screencastlog.h"
#include "screencastportal.h"

#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QPointer>
#include <QStringList>

#include <algorithm>

#include <fcntl.h>

Q_LOGGING_CATEGORY(lcScreenCast, "huesnap.screencast")

namespace desktop {

namespace {

// Waits between attempts to open a dropped cast again: doubled after each
// failure, never longer than the last.
constexpr int kFirstRetryMs = 500;
constexpr int kLongestRetryMs = 30000;
// How often an opening that failed is tried again: with the back-off, for
// about 7.5 s, time enough for the desktop to start its portal's back end
// again on a busy machine. A cast that was live is tried without end.
constexpr int kOpeningRetries = 4;
// How long the portal may take to say that the desktop closed a session
// whose stream has ended.
constexpr int kSessionEndGraceMs = 1000;

} // namespace

ScreenCast::ScreenCast(const QDBusConnection &bus)
    : bus(bus)
    , retryMs(kFirstRetryMs)
{
    retry.setSingleShot(true);
    QObject::connect(&retry, &QTimer::timeout, &requests, [this] {
        announceRecovery();
        dropCast();
        open();
    });
    QObject::connect(&pipeWireReturn, &QFileSystemWatcher::directoryChanged, &requests,
                     [this](const QString &runtime) {
                         if (state != State::Recovering || !lostPipeWire
                             || !QFile::exists(runtime + QStringLiteral("/pipewire-0")))
                             return;
                         retryMs = kFirstRetryMs;
                         if (retry.isActive())
                             retry.start(kFirstRetryMs);
                     });
}

ScreenCast::~ScreenCast() = default;

bool ScreenCast::isOfferedBy(const QVariant &cursorModes)
{
    // A property of another type counts as none.
    return portal::checked<uint>(cursorModes).value_or(0) & ScreenCastPortal::kCursorMetadata;
}

void ScreenCast::open()
{
    if (state != State::Recovering && state != State::Retrying) {
        state = State::Opening;
        openingRetriesLeft = kOpeningRetries;
        retryMs = kFirstRetryMs;
    }
    portal = std::make_unique<ScreenCastPortal>(bus, RestoreTokenFile().path(), nullptr);
    QObject::connect(portal.get(), &ScreenCastPortal::started, &requests,
                     [this](const QDBusUnixFileDescriptor &pipeWire,
                            const std::vector<PipeWireFrames::Stream> &streams) { onStarted(pipeWire, streams); });
    QObject::connect(portal.get(), &ScreenCastPortal::failed, &requests,
                     [this](const QString &why, bool final) { onFailed(why, final); });
    QObject::connect(portal.get(), &ScreenCastPortal::closed, &requests, [this] { onEnded(true); });
    portal->start();
}

void ScreenCast::turnOff()
{
    state = State::Off;
}

void ScreenCast::resume()
{
    if (state != State::EndedByDesktop)
        return;
    qCInfo(lcScreenCast, "Asking to share the screen again");
    interrupted = {};
    open();
}

bool ScreenCast::isOff() const
{
    return state == State::Off;
}

bool ScreenCast::isOpen() const
{
    return state == State::Live && frames && frames->isRunning();
}

Interruption ScreenCast::interruption() const
{
    if (state == State::Live && frames && !frames->isRunning() && frames->pipeWireLost()) {
        // Ended a moment ago; the news is still on its way to this thread.
        return {Interruption::Kind::CastStopped, frames->endReason()};
    }
    return state == State::Recovering || state == State::Retrying || state == State::EndedByDesktop
        ? interrupted
        : Interruption();
}

std::optional<Point> ScreenCast::pointerPosition() const
{
    return isOpen() ? frames->pointerPosition() : std::nullopt;
}

std::optional<Rgb> ScreenCast::pixelAt(int x, int y) const
{
    return isOpen() ? frames->pixelAt(x, y) : std::nullopt;
}

std::uint64_t ScreenCast::frameCount() const
{
    return frames ? frames->frameCount() : 0;
}

void ScreenCast::onStarted(const QDBusUnixFileDescriptor &pipeWire, const std::vector<PipeWireFrames::Stream> &streams)
{
    // The frames take a descriptor of their own, and close it.
    const int fd = fcntl(pipeWire.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    QPointer<QObject> context(&requests);
    // The frames end on PipeWire's thread; the news is handled here.
    frames = std::make_unique<PipeWireFrames>(fd, streams, [this, context] {
        QMetaObject::invokeMethod(
            &requests,
            [this, context] {
                if (context)
                    onEnded(false);
            },
            Qt::QueuedConnection);
    });
    if (!frames->isRunning()) {
        const std::string why = "PipeWire did not take the screen cast";
        if (state == State::Recovering)
            recover(why);
        else
            openingFailed(why, false);
        return;
    }
    QStringList places;
    for (const PipeWireFrames::Stream &stream : streams)
        places.append(QStringLiteral("%1x%2 at %3,%4").arg(stream.width).arg(stream.height).arg(stream.x).arg(stream.y));
    qCInfo(lcScreenCast, "Screen cast started with %d monitor(s) on the desktop's layout: %s", int(streams.size()),
           qPrintable(places.join(QStringLiteral(", "))));
    state = State::Live;
    interrupted = {};
    lostPipeWire = false;
    retryMs = kFirstRetryMs;
}

void ScreenCast::onFailed(const QString &why, bool final)
{
    if (state == State::Recovering && !final) {
        recover(why.toStdString());
        return;
    }
    openingFailed(why.toStdString(), final);
}

void ScreenCast::openingFailed(const std::string &why, bool final)
{
    // The user's answer stands, and never comes into play twice: a try that
    // could show the share dialog again is not made.
    if (!final && openingRetriesLeft > 0 && portal && !portal->mayHaveAskedTheUser()) {
        retryOpening(why);
        return;
    }
    qCInfo(lcScreenCast, "No screen cast: %s", why.c_str());
    state = State::Off;
    interrupted = {};
    dropCast();
}

void ScreenCast::retryOpening(const std::string &reason)
{
    // The first reason is the true one, as in a recovery.
    if (state != State::Retrying) {
        qCInfo(lcScreenCast, "The screen cast did not open (%s): trying again", reason.c_str());
        interrupted = {Interruption::Kind::CastNotOpened, reason};
        state = State::Retrying;
    } else {
        qCDebug(lcScreenCast, "The screen cast did not open (%s): next try in %d ms", reason.c_str(), retryMs);
    }
    --openingRetriesLeft;
    frames.reset();
    scheduleRetry();
}

void ScreenCast::scheduleRetry()
{
    retry.start(retryMs);
    retryMs = std::min(retryMs * 2, kLongestRetryMs);
}

void ScreenCast::onEnded(bool sessionClosed)
{
    // The portal may close the session too when PipeWire goes: that is no
    // request of the user's.
    const bool lost = lostPipeWire || (frames && frames->pipeWireLost());
    const bool endedByDesktop = sessionClosed && !lost;
    if (state == State::Live && !endedByDesktop) {
        // A stream that ended while the session stays: the session's end may
        // be on its way, and says more. Until it comes, nothing is said, and
        // without it the cast is opened again after a wait.
        recover(frames ? frames->endReason() : std::string("the screen cast ended"), lost);
        return;
    }
    if (!endedByDesktop || !(state == State::Live || (state == State::Recovering && portal)))
        return;
    retry.stop();
    qCInfo(lcScreenCast, "The desktop closed the screen cast session");
    interrupted = {Interruption::Kind::SharingStopped, {}};
    state = State::EndedByDesktop;
    dropCast();
}

void ScreenCast::recover(const std::string &reason, bool announce)
{
    // The first reason is the true one: the failed attempts after it say
    // only that the cause is still there.
    if (state == State::Live) {
        stopReason = reason;
        interrupted = {};
        if (announce)
            announceRecovery();
        else
            retryMs = std::max(retryMs, kSessionEndGraceMs);
    } else {
        qCDebug(lcScreenCast, "The screen cast could not be opened again (%s): next try in %d ms", reason.c_str(),
                retryMs);
    }
    if (frames && frames->pipeWireLost()) {
        lostPipeWire = true;
        const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
        if (!runtime.isEmpty() && pipeWireReturn.directories().isEmpty())
            pipeWireReturn.addPath(runtime);
    }
    state = State::Recovering;
    frames.reset();
    scheduleRetry();
}

void ScreenCast::announceRecovery()
{
    if (interrupted.kind != Interruption::Kind::None)
        return;
    qCInfo(lcScreenCast, "The screen cast stopped (%s): opening it again", stopReason.c_str());
    interrupted = {Interruption::Kind::CastStopped, stopReason};
}

void ScreenCast::dropCast()
{
    frames.reset();
    // Not deleted here: the portal object may still be emitting a signal.
    if (portal)
        portal.release()->deleteLater();
}

} // namespace desktop
