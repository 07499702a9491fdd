// SPDX-License-Identifier: MIT
// The logging category of the screen of a Wayland desktop: the cast's life
// and the desktop's pick, shared by their files.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcScreenCast)
