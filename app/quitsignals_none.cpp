// SPDX-License-Identifier: MIT
// Windows ends a program through its windows' messages, not through signals.
#include "quitsignals.h"

QuitSignals::QuitSignals(std::function<void()> quit, QObject *parent)
    : QObject(parent)
    , quit(std::move(quit))
{
}

QuitSignals::~QuitSignals() = default;
