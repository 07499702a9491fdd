// SPDX-License-Identifier: MIT
// The screen of a Wayland desktop: which of the screen cast, Huesnap's own
// pick and the desktop's pick serves, and the reads routed to it.
#include "screen_wayland.h"

#include "portalcolorpick.h"
#include "portalrequest.h"
#include "screencast.h"
#include "screencastlog.h"
#include "pick/wlrpick.h"

#include <QDBusConnection>
#include <QObject>

namespace desktop {

struct WaylandScreen::Private {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Parent of the property reads in flight, which end with the screen.
    QObject requests;
    ScreenCast cast{bus};
    PortalColorPick portalPick{bus};
    // Properties still to come from the portal, and what they offer.
    int propertiesPending = 0;
    bool canCast = false;
    bool canPick = false;
    // Huesnap's own pick, where the compositor offers screencopy and
    // layer-shell (wlroots) and the cast gives no pointer.
    std::unique_ptr<WlrPick> ownPick;

    void propertiesRead();
    // No cast: Huesnap's own pick, where the compositor offers one.
    void pickWithoutCast();
    bool hasOwnPick() const { return ownPick && ownPick->isAvailable(); }
    bool isOwnPickUp() const { return ownPick && ownPick->isPicking(); }
};

void WaylandScreen::Private::propertiesRead()
{
    if (--propertiesPending > 0)
        return;
    // A cast that follows the pointer is first: it gives the live preview.
    if (!canCast) {
        pickWithoutCast();
        return;
    }
    cast.open();
}

void WaylandScreen::Private::pickWithoutCast()
{
    cast.turnOff();
    ownPick = std::make_unique<WlrPick>();
}

WaylandScreen::WaylandScreen()
    : d(std::make_unique<Private>())
{
    if (!d->bus.isConnected()) {
        qCWarning(lcScreenCast, "No session bus: the desktop portal cannot be asked for the screen");
        d->pickWithoutCast();
        return;
    }
    Private *p = d.get();
    // Asked without waiting: the window shows while a slow portal answers.
    p->propertiesPending = 2;
    portal::readProperty(p->bus, QStringLiteral("org.freedesktop.portal.ScreenCast"),
                         QStringLiteral("AvailableCursorModes"), &p->requests, [p](const QVariant &value) {
                             p->canCast = ScreenCast::isOfferedBy(value);
                             p->propertiesRead();
                         });
    portal::readProperty(p->bus, QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("version"),
                         &p->requests, [p](const QVariant &value) {
                             p->canPick = PortalColorPick::isOfferedBy(value);
                             p->propertiesRead();
                         });
}

WaylandScreen::~WaylandScreen() = default;

bool WaylandScreen::isOpen() const
{
    return d->cast.isOpen();
}

std::optional<Point> WaylandScreen::pointerPosition() const
{
    if (d->isOwnPickUp())
        return d->ownPick->pointerPosition();
    return d->cast.pointerPosition();
}

std::optional<Rgb> WaylandScreen::pixelAt(int x, int y) const
{
    if (d->isOwnPickUp())
        return d->ownPick->pixelAt(x, y);
    return d->cast.pixelAt(x, y);
}

ScreenRoute WaylandScreen::route() const
{
    // While the portal is still asked, or the cast opened again, the live
    // route is on its way.
    if (!d->cast.isOff())
        return ScreenRoute::Live;
    if (d->hasOwnPick())
        return ScreenRoute::PickOnly;
    return d->canPick ? ScreenRoute::DesktopPick : ScreenRoute::None;
}

Interruption WaylandScreen::interruption() const
{
    return d->cast.interruption();
}

bool WaylandScreen::recordsScreen() const
{
    // Huesnap's own pick records the screen once, when it starts.
    return isOpen();
}

void WaylandScreen::resume()
{
    d->cast.resume();
}

bool WaylandScreen::pickColor(PickDone done, ColourText text)
{
    if (d->hasOwnPick() && d->ownPick->start(done, std::move(text)))
        return true;
    if (!d->canPick)
        return false;
    d->portalPick.pick(done);
    return true;
}

std::uint64_t WaylandScreen::frameCount() const
{
    return d->cast.frameCount();
}

} // namespace desktop
