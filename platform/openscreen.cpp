// SPDX-License-Identifier: MIT
// Systems with one desktop backend: its screen, under its own Qt platform.
#include "desktopservices.h"

namespace desktop {

std::unique_ptr<ScreenReader> openScreen(ScreenSource source)
{
    if (source != ScreenSource::System)
        return nullptr;
    return std::make_unique<Screen>();
}

std::unique_ptr<X11ClipboardCheck> openX11ClipboardCheck()
{
    return nullptr;
}

} // namespace desktop
