// SPDX-License-Identifier: MIT
#include "screen_wayland.h"

#include "pipewireframes.h"
#include "portalrequest.h"
#include "screencastportal.h"
#include "wlrpick.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcScreenCast, "huesnap.screencast")

namespace desktop {

namespace {

constexpr uint kCursorMetadata = 4;
// PickColor came with version 2 of the Screenshot portal.
constexpr uint kFirstScreenshotWithPick = 2;
constexpr double kChannelMax = 255.0;

std::uint8_t channelOf(double fraction)
{
    return std::uint8_t(std::lround(std::clamp(fraction, 0.0, 1.0) * kChannelMax));
}

// The (ddd) colour of a PickColor answer.
std::optional<Rgb> colorOf(const QVariant &value)
{
    if (!value.canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = qvariant_cast<QDBusArgument>(value);
    double red = 0;
    double green = 0;
    double blue = 0;
    argument.beginStructure();
    argument >> red >> green >> blue;
    argument.endStructure();
    return Rgb{channelOf(red), channelOf(green), channelOf(blue)};
}

} // namespace

struct WaylandScreen::Private {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Parent of the requests in flight, which end with the screen.
    QObject requests;
    std::unique_ptr<ScreenCastPortal> portal;
    std::unique_ptr<PipeWireFrames> frames;
    // Huesnap's own pick, where the compositor offers screencopy and
    // layer-shell (wlroots) and the cast gives no pointer.
    std::unique_ptr<WlrPick> ownPick;
    bool canPick = false;
    bool castRefused = false;

    bool hasOwnPick() const { return ownPick && ownPick->isAvailable(); }
    bool isOwnPickUp() const { return ownPick && ownPick->isPicking(); }
};

WaylandScreen::WaylandScreen()
    : d(std::make_unique<Private>())
{
    if (!d->bus.isConnected()) {
        qCWarning(lcScreenCast, "No session bus: the desktop portal cannot be asked for the screen");
        d->ownPick = std::make_unique<WlrPick>();
        return;
    }
    const uint cursorModes =
        portal::property(d->bus, QStringLiteral("org.freedesktop.portal.ScreenCast"),
                         QStringLiteral("AvailableCursorModes"))
            .toUInt();
    const uint screenshotVersion =
        portal::property(d->bus, QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("version"))
            .toUInt();
    d->canPick = screenshotVersion >= kFirstScreenshotWithPick;
    // A cast that follows the pointer is first: it gives the live preview.
    if (!(cursorModes & kCursorMetadata)) {
        d->ownPick = std::make_unique<WlrPick>();
        return;
    }

    const QString tokenFile = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/screencast-restore-token");
    d->portal = std::make_unique<ScreenCastPortal>(d->bus, tokenFile, nullptr);
    Private *p = d.get();
    QObject::connect(p->portal.get(), &ScreenCastPortal::started, &p->requests,
                     [p](int fd, const std::vector<PipeWireFrames::Stream> &streams) {
                         p->frames = std::make_unique<PipeWireFrames>(fd, streams);
                         QStringList places;
                         for (const PipeWireFrames::Stream &stream : streams)
                             places.append(QStringLiteral("%1x%2 at %3,%4")
                                               .arg(stream.width)
                                               .arg(stream.height)
                                               .arg(stream.x)
                                               .arg(stream.y));
                         qCInfo(lcScreenCast, "Screen cast started with %d monitor(s) on the desktop's layout: %s",
                                int(streams.size()), qPrintable(places.join(QStringLiteral(", "))));
                     });
    QObject::connect(p->portal.get(), &ScreenCastPortal::failed, &p->requests, [p](const QString &why) {
        qCInfo(lcScreenCast, "No screen cast: %s", qPrintable(why));
        p->castRefused = true;
        // Not deleted here: the portal object is still emitting this signal.
        p->portal.release()->deleteLater();
    });
    d->portal->start();
}

WaylandScreen::~WaylandScreen() = default;

bool WaylandScreen::isOpen() const
{
    return d->frames && d->frames->isRunning();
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
    // While the user is still asked, the live route is on its way.
    const bool live = (d->portal && !d->frames) || isOpen();
    if (live && !d->castRefused)
        return ScreenRoute::Live;
    if (d->hasOwnPick())
        return ScreenRoute::PickOnly;
    return d->canPick ? ScreenRoute::DesktopPick : ScreenRoute::None;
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
                         done(response == PortalRequest::Success ? colorOf(results.value(QStringLiteral("color")))
                                                                 : std::nullopt);
                     });
    QDBusMessage call = QDBusMessage::createMethodCall(portal::service(), portal::objectPath(),
                                                       QStringLiteral("org.freedesktop.portal.Screenshot"),
                                                       QStringLiteral("PickColor"));
    call << QString() << QVariantMap{{QStringLiteral("handle_token"), request->handleToken()}};
    request->send(call);
    return true;
}

std::uint64_t WaylandScreen::frameCount() const
{
    return d->frames ? d->frames->frameCount() : 0;
}

} // namespace desktop
