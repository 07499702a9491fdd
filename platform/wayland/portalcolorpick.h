// SPDX-License-Identifier: MIT
// The desktop's own colour pick: the Screenshot portal's PickColor.
#pragma once

#include "desktopservices.h"

#include <QDBusConnection>
#include <QObject>
#include <QVariant>

namespace desktop {

// Asks the desktop to let the user click a pixel, and takes from its answer
// only a colour it can vouch for: three fractions from 0 to 1.
class PortalColorPick
{
public:
    explicit PortalColorPick(const QDBusConnection &bus);

    // Whether a Screenshot portal of this version (its "version" property,
    // of any type) offers the pick.
    static bool isOfferedBy(const QVariant &screenshotVersion);

    // Starts the pick; done comes once, with the colour or cancelled. Picks
    // still awaited when this ends never call done.
    void pick(ScreenReader::PickDone done);

private:
    QDBusConnection bus;
    // Parent of the picks in flight.
    QObject requests;
};

} // namespace desktop
