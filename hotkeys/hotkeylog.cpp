// SPDX-License-Identifier: MIT
#include "hotkeylog.h"

// On by default; QT_LOGGING_RULES="huesnap.*.debug=false" silences the
// per-hotkey debug lines and leaves the warnings.
Q_LOGGING_CATEGORY(logHotKeys, "huesnap.hotkeys", QtDebugMsg)
