// SPDX-License-Identifier: MIT
#include "steadycursor.h"

#include <QGuiApplication>
#include <QStyleHints>

namespace {

// Qt's editors draw a steady cursor for a flash time of 0.
constexpr int kNoBlinking = 0;

} // namespace

SteadyCursor::~SteadyCursor()
{
    restore();
}

void SteadyCursor::follow(bool screenRecorded)
{
    if (!screenRecorded) {
        restore();
        return;
    }
    if (blinkingFlashTime)
        return;
    QStyleHints *hints = QGuiApplication::styleHints();
    blinkingFlashTime = hints->cursorFlashTime();
    // A focused row takes the change at once.
    hints->setCursorFlashTime(kNoBlinking);
}

void SteadyCursor::restore()
{
    if (!blinkingFlashTime)
        return;
    QGuiApplication::styleHints()->setCursorFlashTime(*blinkingFlashTime);
    blinkingFlashTime.reset();
}
