// SPDX-License-Identifier: MIT
#pragma once

#include "desktopprofile.h"

// Asks Qt for the platform plugins that the session calls for
// (Session::qtPlatforms): in a Wayland session its native Wayland platform
// first, with X11 (XWayland) behind it for when Qt's Wayland plugin is not
// installed or cannot connect, since through XWayland no pixel of the screen
// can be read. A platform the user chose (QT_QPA_PLATFORM) stays. Call
// before the application object exists.
void preferNativeWayland(const desktop::Session &session);

// Keeps Qt from loading OpenGL (and with it Mesa, tens of megabytes) for
// windows that draw none: no GLX on X11; on Wayland plain shared-memory
// surfaces, Qt's frames answered for by a shared-memory buffer integration
// of our own where it is installed (Qt loads its OpenGL integration to learn
// whether it may draw frames), and no frames drawn by Qt where the
// compositor draws them.
// A choice the user made through Qt's variables stays. Call after
// preferNativeWayland and before the application object exists.
void avoidOpenGl(const desktop::Session &session);
