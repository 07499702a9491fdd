// SPDX-License-Identifier: MIT
#include "platformchoice.h"

#include <QByteArray>
#include <QtGlobal>

void preferNativeWayland()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
    // Qt tries the plugins of the list in order.
    qputenv("QT_QPA_PLATFORM", "wayland;xcb");
}
