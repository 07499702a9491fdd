// SPDX-License-Identifier: MIT
#pragma once

#include "hotkeycombinations.h"
#include "xdesktop.h"

#include <optional>

// Presses Huesnap's global hotkeys through XTEST, as a keyboard would, and
// times each press until the clipboard's owner changes.
class HotKeyPresser
{
public:
    explicit HotKeyPresser(XDesktop &desktop);

    // Milliseconds from the digit key going down to the clipboard owner
    // changing; nothing when it did not change in time.
    std::optional<double> press(const HotKeyCombination &combination, int timeoutMs);

private:
    FakeInput &input;
    ClipboardWatch &clipboard;
};
