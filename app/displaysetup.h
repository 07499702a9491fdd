// SPDX-License-Identifier: MIT
#pragma once

#include "desktopprofile.h"

// The exit status of a start on a display that cannot be opened.
constexpr int kExitNoDisplay = 1;

// Readies Qt for the desktop before the application object exists: Qt's
// high-DPI scaling with the desktop's exact scale (Qt 5 too, as Qt 6 has it),
// so that the window grows with the desktop; on X11 the standard 96 dpi in
// place of a resolution outside the sane range; and a look at the X display,
// since Qt's xcb plugin aborts the program (core file and all) when no X
// server answers. False, after one line on the error output naming the
// display, when the X display that Qt would start on cannot be opened.
// programName prefixes that line. Call after preferNativeWayland(session).
bool prepareDisplay(const desktop::Session &session, const char *programName);
