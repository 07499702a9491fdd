// SPDX-License-Identifier: MIT
// Systems with one desktop backend: its screen, under its own Qt platform.
#include "desktopservices.h"

#include <cstring>

namespace desktop {

std::unique_ptr<ScreenReader> openScreen(const char *qtPlatformName)
{
    if (std::strcmp(qtPlatformName, kQtPlatformName) != 0)
        return nullptr;
    return std::make_unique<Screen>();
}

std::unique_ptr<X11ClipboardCheck> openX11ClipboardCheck(const char *)
{
    return nullptr;
}

} // namespace desktop
