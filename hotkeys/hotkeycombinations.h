// SPDX-License-Identifier: MIT
#pragma once

#include "desktopservices.h"

#include <cstdint>

// Huesnap's six global key combinations, written once: Ctrl+N samples the
// pixel under the pointer into row N, Ctrl+Shift+N puts row N on the
// clipboard again (N = 1 to 3). The window's detectors grab them; the
// desktop's shortcut services are offered the same (shortcutactions.h).
constexpr std::uint32_t kSampleHotKeyModifiers = desktop::kModControl;
constexpr std::uint32_t kCopyHotKeyModifiers = desktop::kModControl | desktop::kModShift;

// The virtual-key code of the digit key of a row (1 to 3).
constexpr std::uint32_t hotKeyOfRow(std::uint32_t row)
{
    return desktop::kVirtualKey0 + row;
}
