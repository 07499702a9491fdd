// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <array>

// The six hotkeys as a desktop's shortcut service knows them: a stable id, the
// row, what they do, and the keys they ask for.
struct ShortcutAction {
    enum class Kind { Sample, Copy };
    const char *id;
    Kind kind;
    uint row;
    int keys; // a Qt key combination, Qt::CTRL | Qt::Key_1, from hotkeycombinations.h
    // The same keys as a service may read them: with Shift, X11 reports the
    // shifted symbol (Ctrl+! for Ctrl+Shift+1 on a US layout); 0 for none.
    int alternateKeys;
    const char *description;
};

const std::array<ShortcutAction, 6> &shortcutActions();

// The text a user sees for the action's keys, "Ctrl+Shift+1".
QString shortcutKeysText(const ShortcutAction &action);
