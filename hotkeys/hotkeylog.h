// SPDX-License-Identifier: MIT
#pragma once

#include <QLoggingCategory>

// The lines of the hotkey routes that go through a desktop's shortcut service.
Q_DECLARE_LOGGING_CATEGORY(logHotKeys)
