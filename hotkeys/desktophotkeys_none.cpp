// SPDX-License-Identifier: MIT
#include "desktophotkeys.h"

// Systems without a shortcut service of the desktop: their hotkeys are the
// detectors' own, and no route is ever chosen here.

DesktopHotKeys::DesktopHotKeys(QObject *parent)
    : QObject(parent)
{
}

DesktopHotKeys::~DesktopHotKeys() = default;

void DesktopHotKeys::start() {}

void DesktopHotKeys::tryKGlobalAccel() {}

void DesktopHotKeys::choose(Route route)
{
    chosen = route;
    emit routeChosen(route);
}
