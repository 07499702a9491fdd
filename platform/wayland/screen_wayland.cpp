// SPDX-License-Identifier: MIT
#include "screen_wayland.h"

#include "dbusanswer.h"
#include "pipewireframes.h"
#include "portalrequest.h"
#include "restoretokenfile.h"
#include "screencastportal.h"
#include "wlrpick.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include <fcntl.h>

Q_LOGGING_CATEGORY(lcScreenCast, "huesnap.screencast")

namespace {

// The colour of a PickColor answer, (ddd): red, green and blue from 0 to 1.
struct PortalColor {
    double red = 0;
    double green = 0;
    double blue = 0;
};

QDBusArgument &operator<<(QDBusArgument &argument, const PortalColor &color)
{
    argument.beginStructure();
    argument << color.red << color.green << color.blue;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalColor &color)
{
    argument.beginStructure();
    argument >> color.red >> color.green >> color.blue;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(PortalColor)

namespace desktop {

namespace {

constexpr uint kCursorMetadata = 4;
// PickColor came with version 2 of the Screenshot portal.
constexpr uint kFirstScreenshotWithPick = 2;
constexpr double kChannelMax = 255.0;
// Half a step of a channel: a fraction this close outside 0..1 still rounds
// to a channel, as floating point may leave a desktop's 0 or 1.
constexpr double kHalfStep = 0.5;

// The channel of a fraction, or nothing for one that is not a number or lies
// outside 0..1 by more than rounding explains. Refused, not clamped: a desktop
// that answers 1.5 or -0.2 answers in another scale or not at all, and
// clamping would make up white or black.
std::optional<std::uint8_t> channelOf(double fraction)
{
    const double scaled = fraction * kChannelMax;
    if (!std::isfinite(scaled) || scaled <= -kHalfStep || scaled >= kChannelMax + kHalfStep)
        return std::nullopt;
    return std::uint8_t(std::clamp(std::lround(scaled), 0L, long(kChannelMax)));
}

// The colour of a PickColor answer's "color"; nothing, with one warning that
// says what came instead, for any other type or values that are no colour.
std::optional<Rgb> colorOf(const QVariant &value)
{
    QString got;
    const std::optional<PortalColor> color = portal::checked<PortalColor>(value, &got);
    if (!color) {
        qCWarning(lcScreenCast, "The desktop's colour pick answered %s where a colour (ddd) belongs: no colour taken",
                  got.isEmpty() ? "no colour" : qPrintable(QStringLiteral("a value of type ") + got));
        return std::nullopt;
    }
    const std::optional<std::uint8_t> red = channelOf(color->red);
    const std::optional<std::uint8_t> green = channelOf(color->green);
    const std::optional<std::uint8_t> blue = channelOf(color->blue);
    if (!red || !green || !blue) {
        qCWarning(lcScreenCast,
                  "The desktop's colour pick answered (%g, %g, %g), which is no colour of fractions from 0 to 1: "
                  "no colour taken",
                  color->red, color->green, color->blue);
        return std::nullopt;
    }
    return Rgb{*red, *green, *blue};
}

} // namespace

// How far the cast has come. Only Live serves reads; every other state
// answers them with std::nullopt.
enum class Cast {
    // The portal's properties or its dialog are still awaited.
    Opening,
    // The opening failed for a cause that may pass (the portal's back end
    // restarting, say): tried again a few times after a back-off.
    Retrying,
    Live,
    // PipeWire or the portal went away: opened again after a back-off.
    Recovering,
    // The desktop ended it, at the user's request: opened on the next sample.
    EndedByDesktop,
    // The user refused, the desktop cannot cast with the pointer, or the
    // opening kept failing.
    Off,
};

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

struct WaylandScreen::Private {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Parent of the requests in flight, which end with the screen.
    QObject requests;
    std::unique_ptr<ScreenCastPortal> portal;
    std::unique_ptr<PipeWireFrames> frames;
    QTimer retry;
    int retryMs = kFirstRetryMs;
    int openingRetriesLeft = 0;
    // The runtime folder, where PipeWire's socket comes back after a restart:
    // then the next try comes soon, whatever the back-off had grown to.
    QFileSystemWatcher pipeWireReturn;
    Cast cast = Cast::Opening;
    Interruption interruption;
    // The cast being recovered ended because PipeWire went away.
    bool lostPipeWire = false;
    // Why the cast being recovered stopped.
    std::string stopReason;
    bool canPick = false;
    // Properties still to come from the portal.
    int propertiesPending = 0;
    uint cursorModes = 0;

    void propertiesRead();
    void openCast();
    void onStarted(const QDBusUnixFileDescriptor &pipeWire, const std::vector<PipeWireFrames::Stream> &streams);
    void onFailed(const QString &why, bool final);
    // An opening failed: tried again where that may work and asks the user
    // nothing twice, else (and when final) the cast stays off.
    void openingFailed(const std::string &why, bool final);
    void retryOpening(const std::string &reason);
    // The next try after the back-off, which doubles.
    void scheduleRetry();
    // The frames stopped serving (lost says PipeWire went away), or the
    // portal closed the session (sessionClosed).
    void onEnded(bool sessionClosed);
    // Opens the cast again after a wait; announce says why at once, else
    // when the wait is over.
    void recover(const std::string &reason, bool announce = true);
    void announceRecovery();
    void dropCast();
    // Huesnap's own pick, where the compositor offers screencopy and
    // layer-shell (wlroots) and the cast gives no pointer.
    std::unique_ptr<WlrPick> ownPick;

    bool hasOwnPick() const { return ownPick && ownPick->isAvailable(); }
    bool isOwnPickUp() const { return ownPick && ownPick->isPicking(); }
};

void WaylandScreen::Private::propertiesRead()
{
    if (--propertiesPending > 0)
        return;
    // A cast that follows the pointer is first: it gives the live preview.
    if (!(cursorModes & kCursorMetadata)) {
        cast = Cast::Off;
        ownPick = std::make_unique<WlrPick>();
        return;
    }
    openCast();
}

void WaylandScreen::Private::openCast()
{
    if (cast != Cast::Recovering && cast != Cast::Retrying) {
        cast = Cast::Opening;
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

void WaylandScreen::Private::onStarted(const QDBusUnixFileDescriptor &pipeWire,
                                       const std::vector<PipeWireFrames::Stream> &streams)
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
        if (cast == Cast::Recovering)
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
    cast = Cast::Live;
    interruption = {};
    lostPipeWire = false;
    retryMs = kFirstRetryMs;
}

void WaylandScreen::Private::onFailed(const QString &why, bool final)
{
    if (cast == Cast::Recovering && !final) {
        recover(why.toStdString());
        return;
    }
    openingFailed(why.toStdString(), final);
}

void WaylandScreen::Private::openingFailed(const std::string &why, bool final)
{
    // The user's answer stands, and never comes into play twice: a try that
    // could show the share dialog again is not made.
    if (!final && openingRetriesLeft > 0 && portal && !portal->mayHaveAskedTheUser()) {
        retryOpening(why);
        return;
    }
    qCInfo(lcScreenCast, "No screen cast: %s", why.c_str());
    cast = Cast::Off;
    interruption = {};
    dropCast();
}

void WaylandScreen::Private::retryOpening(const std::string &reason)
{
    // The first reason is the true one, as in a recovery.
    if (cast != Cast::Retrying) {
        qCInfo(lcScreenCast, "The screen cast did not open (%s): trying again", reason.c_str());
        interruption = {Interruption::Kind::CastNotOpened, reason};
        cast = Cast::Retrying;
    } else {
        qCDebug(lcScreenCast, "The screen cast did not open (%s): next try in %d ms", reason.c_str(), retryMs);
    }
    --openingRetriesLeft;
    frames.reset();
    scheduleRetry();
}

void WaylandScreen::Private::scheduleRetry()
{
    retry.start(retryMs);
    retryMs = std::min(retryMs * 2, kLongestRetryMs);
}

void WaylandScreen::Private::onEnded(bool sessionClosed)
{
    // The portal may close the session too when PipeWire goes: that is no
    // request of the user's.
    const bool lost = lostPipeWire || (frames && frames->pipeWireLost());
    const bool endedByDesktop = sessionClosed && !lost;
    if (cast == Cast::Live && !endedByDesktop) {
        // A stream that ended while the session stays: the session's end may
        // be on its way, and says more. Until it comes, nothing is said, and
        // without it the cast is opened again after a wait.
        recover(frames ? frames->endReason() : std::string("the screen cast ended"), lost);
        return;
    }
    if (!endedByDesktop || !(cast == Cast::Live || (cast == Cast::Recovering && portal)))
        return;
    retry.stop();
    qCInfo(lcScreenCast, "The desktop closed the screen cast session");
    interruption = {Interruption::Kind::SharingStopped, {}};
    cast = Cast::EndedByDesktop;
    dropCast();
}

void WaylandScreen::Private::recover(const std::string &reason, bool announce)
{
    // The first reason is the true one: the failed attempts after it say
    // only that the cause is still there.
    if (cast == Cast::Live) {
        stopReason = reason;
        interruption = {};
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
    cast = Cast::Recovering;
    frames.reset();
    scheduleRetry();
}

void WaylandScreen::Private::announceRecovery()
{
    if (interruption.kind != Interruption::Kind::None)
        return;
    qCInfo(lcScreenCast, "The screen cast stopped (%s): opening it again", stopReason.c_str());
    interruption = {Interruption::Kind::CastStopped, stopReason};
}

void WaylandScreen::Private::dropCast()
{
    frames.reset();
    // Not deleted here: the portal object may still be emitting a signal.
    if (portal)
        portal.release()->deleteLater();
}

WaylandScreen::WaylandScreen()
    : d(std::make_unique<Private>())
{
    if (!d->bus.isConnected()) {
        qCWarning(lcScreenCast, "No session bus: the desktop portal cannot be asked for the screen");
        d->cast = Cast::Off;
        d->ownPick = std::make_unique<WlrPick>();
        return;
    }
    qDBusRegisterMetaType<PortalColor>();
    Private *p = d.get();
    p->retry.setSingleShot(true);
    QObject::connect(&p->retry, &QTimer::timeout, &p->requests, [p] {
        p->announceRecovery();
        p->dropCast();
        p->openCast();
    });
    QObject::connect(&p->pipeWireReturn, &QFileSystemWatcher::directoryChanged, &p->requests,
                     [p](const QString &runtime) {
                         if (p->cast != Cast::Recovering || !p->lostPipeWire
                             || !QFile::exists(runtime + QStringLiteral("/pipewire-0")))
                             return;
                         p->retryMs = kFirstRetryMs;
                         if (p->retry.isActive())
                             p->retry.start(kFirstRetryMs);
                     });
    // Asked without waiting: the window shows while a slow portal answers.
    p->propertiesPending = 2;
    portal::readProperty(p->bus, QStringLiteral("org.freedesktop.portal.ScreenCast"),
                         QStringLiteral("AvailableCursorModes"), &p->requests, [p](const QVariant &value) {
                             // A property of another type counts as none.
                             p->cursorModes = portal::checked<uint>(value).value_or(0);
                             p->propertiesRead();
                         });
    portal::readProperty(p->bus, QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("version"),
                         &p->requests, [p](const QVariant &value) {
                             p->canPick = portal::checked<uint>(value).value_or(0) >= kFirstScreenshotWithPick;
                             p->propertiesRead();
                         });
}

WaylandScreen::~WaylandScreen() = default;

bool WaylandScreen::isOpen() const
{
    return d->cast == Cast::Live && d->frames && d->frames->isRunning();
}

std::optional<Point> WaylandScreen::pointerPosition() const
{
    if (d->isOwnPickUp())
        return d->ownPick->pointerPosition();
    return isOpen() ? d->frames->pointerPosition() : std::nullopt;
}

std::optional<Rgb> WaylandScreen::pixelAt(int x, int y) const
{
    if (d->isOwnPickUp())
        return d->ownPick->pixelAt(x, y);
    return isOpen() ? d->frames->pixelAt(x, y) : std::nullopt;
}

ScreenRoute WaylandScreen::route() const
{
    // While the portal is still asked, or the cast opened again, the live
    // route is on its way.
    if (d->cast != Cast::Off)
        return ScreenRoute::Live;
    if (d->hasOwnPick())
        return ScreenRoute::PickOnly;
    return d->canPick ? ScreenRoute::DesktopPick : ScreenRoute::None;
}

Interruption WaylandScreen::interruption() const
{
    if (d->cast == Cast::Live && d->frames && !d->frames->isRunning() && d->frames->pipeWireLost()) {
        // Ended a moment ago; the news is still on its way to this thread.
        return {Interruption::Kind::CastStopped, d->frames->endReason()};
    }
    return d->cast == Cast::Recovering || d->cast == Cast::Retrying || d->cast == Cast::EndedByDesktop
        ? d->interruption
        : Interruption();
}

bool WaylandScreen::recordsScreen() const
{
    // Huesnap's own pick records the screen once, when it starts.
    return isOpen();
}

void WaylandScreen::resume()
{
    if (d->cast != Cast::EndedByDesktop)
        return;
    qCInfo(lcScreenCast, "Asking to share the screen again");
    d->interruption = {};
    d->openCast();
}

bool WaylandScreen::pickColor(PickDone done)
{
    if (d->hasOwnPick() && d->ownPick->start(done))
        return true;
    if (!d->canPick)
        return false;
    auto *request = new PortalRequest(d->bus, &d->requests);
    QObject::connect(request, &PortalRequest::answered, request,
                     [request, done](uint response, const QVariantMap &results) {
                         request->deleteLater();
                         // Not every desktop tells a cancel from a failure: either ends the pick as cancelled.
                         if (response != PortalRequest::Success) {
                             done({std::nullopt, true});
                             return;
                         }
                         done({colorOf(results.value(QStringLiteral("color"))), false});
                     });
    request->send(QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("PickColor"), {QString()}, {});
    return true;
}

std::uint64_t WaylandScreen::frameCount() const
{
    return d->frames ? d->frames->frameCount() : 0;
}

} // namespace desktop
