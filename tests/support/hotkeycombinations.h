// SPDX-License-Identifier: MIT
#pragma once

// The program's six global hotkeys, in the order the main window creates
// them, as tests and benchmarks press them and find them in its log lines.

#include "desktopservices.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <iterator>

struct HotKeyCombination {
    std::uint32_t modifiers; // desktop::kModControl, with kModShift for the copy hotkeys
    std::uint32_t vk; // the Windows virtual-key code of the digit key
    std::uint32_t id; // the sample row it acts on
    int digit;
    bool shift;
    const char *keys; // as xdotool names them
    const char *name; // as the program names it in its warnings

    // The hotkey worker's debug lines for this combination.
    QString registeredLine() const
    {
        return QString::asprintf("Hotkey modifier=0x0%02x vk=0x%02x registered", modifiers, vk);
    }
    QString receivedLine() const
    {
        return QString::asprintf("WM_HOTKEY id=%u modifier=0x0%02x vk=0x%02x received [wParam=%u]", id, modifiers,
                                 vk, id);
    }
    QString unregisteredLine() const
    {
        return QString::asprintf("Hotkey  modifier=0x0%02x vk=0x%02x unregistered", modifiers, vk);
    }

    // The sample hotkey into this combination's row, as xdotool names it.
    QString sampleKeys() const { return QStringLiteral("ctrl+%1").arg(digit); }
};

inline constexpr std::uint32_t kSampleModifiers = desktop::kModControl;
inline constexpr std::uint32_t kCopyModifiers = desktop::kModControl | desktop::kModShift;

inline constexpr HotKeyCombination kHotKeyCombinations[] = {
    {kSampleModifiers, 0x31, 1, 1, false, "ctrl+1", "Ctrl+1"},
    {kSampleModifiers, 0x32, 2, 2, false, "ctrl+2", "Ctrl+2"},
    {kSampleModifiers, 0x33, 3, 3, false, "ctrl+3", "Ctrl+3"},
    {kCopyModifiers, 0x31, 1, 1, true, "ctrl+shift+1", "Ctrl+Shift+1"},
    {kCopyModifiers, 0x32, 2, 2, true, "ctrl+shift+2", "Ctrl+Shift+2"},
    {kCopyModifiers, 0x33, 3, 3, true, "ctrl+shift+3", "Ctrl+Shift+3"},
};
inline constexpr int kHotKeyCount = int(std::size(kHotKeyCombinations));
