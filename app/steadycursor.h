// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

// Holds the text cursor of the program's editors still while the desktop
// records the screen for the preview (a live screen cast): each blink of a
// focused row would cost the compositor a recording of the whole screen.
// The cursor stays shown, as with the desktops' steady-cursor setting for
// accessibility; the flash time the desktop asked for comes back as soon as
// the recording stops, and when this object goes.
class SteadyCursor
{
public:
    SteadyCursor() = default;
    ~SteadyCursor();
    SteadyCursor(const SteadyCursor &) = delete;
    SteadyCursor &operator=(const SteadyCursor &) = delete;

    // Whether the screen is recorded now; changes nothing while that stays.
    void follow(bool screenRecorded);

private:
    void restore();

    // The flash time before the cursor was held still; nothing while it blinks.
    std::optional<int> blinkingFlashTime;
};
