// SPDX-License-Identifier: MIT
#pragma once

#include <QLoggingCategory>

// The hotkeys' lines: every route's, the key grabs' and the desktops' shortcut services'.
Q_DECLARE_LOGGING_CATEGORY(logHotKeys)
