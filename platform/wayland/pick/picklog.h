// SPDX-License-Identifier: MIT
// The logging category of Huesnap's own pick on wlroots, shared by its files.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPick)
