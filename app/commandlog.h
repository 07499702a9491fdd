// SPDX-License-Identifier: MIT
#pragma once

#include <QLoggingCategory>

// The command route's lines: its socket, each request taken or dropped.
Q_DECLARE_LOGGING_CATEGORY(logCommand)
