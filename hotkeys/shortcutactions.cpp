// SPDX-License-Identifier: MIT
#include "shortcutactions.h"

#include "hotkeycombinations.h"

#include <QKeySequence>

namespace {

// Keeps the fixed table of the six hotkeys, with each main key combination computed from the
// shared modifier and row definitions so that it follows them, and renders a combination as text.
// The assertion lets qtKeys() use a digit's virtual-key code unchanged as Qt's key code.
static_assert(int(Qt::Key_0) == int(desktop::kVirtualKey0), "Qt's codes of the digit keys are their virtual-key codes");

// One of the combinations of hotkeycombinations.h as Qt names its keys.
constexpr int qtKeys(std::uint32_t modifiers, std::uint32_t row)
{
    // Other modifier bits, such as kModNoRepeat, are dropped: kModControl | kModShift (0x0006)
    // with digit code 0x31 gives Qt::CTRL | Qt::SHIFT | Qt::Key_1.
    return ((modifiers & desktop::kModControl) ? int(Qt::CTRL) : 0)
        | ((modifiers & desktop::kModShift) ? int(Qt::SHIFT) : 0) | int(hotKeyOfRow(row));
}

} // namespace

const std::array<ShortcutAction, 6> &shortcutActions()
{
    // QT_TRANSLATE_NOOP only marks the text; PortalHotKeys::bindShortcuts() translates it and must
    // use the same "Shortcuts" context.
    static const std::array<ShortcutAction, 6> actions{{
        {"sample-1", ShortcutAction::Kind::Sample, 1, qtKeys(kSampleHotKeyModifiers, 1), 0,
         QT_TRANSLATE_NOOP("Shortcuts", "Sample the pixel under the pointer into row 1")},
        {"sample-2", ShortcutAction::Kind::Sample, 2, qtKeys(kSampleHotKeyModifiers, 2), 0,
         QT_TRANSLATE_NOOP("Shortcuts", "Sample the pixel under the pointer into row 2")},
        {"sample-3", ShortcutAction::Kind::Sample, 3, qtKeys(kSampleHotKeyModifiers, 3), 0,
         QT_TRANSLATE_NOOP("Shortcuts", "Sample the pixel under the pointer into row 3")},
        {"copy-1", ShortcutAction::Kind::Copy, 1, qtKeys(kCopyHotKeyModifiers, 1),
         int(Qt::CTRL) | Qt::Key_Exclam,
         QT_TRANSLATE_NOOP("Shortcuts", "Copy row 1 again")},
        {"copy-2", ShortcutAction::Kind::Copy, 2, qtKeys(kCopyHotKeyModifiers, 2),
         int(Qt::CTRL) | Qt::Key_At,
         QT_TRANSLATE_NOOP("Shortcuts", "Copy row 2 again")},
        {"copy-3", ShortcutAction::Kind::Copy, 3, qtKeys(kCopyHotKeyModifiers, 3),
         int(Qt::CTRL) | Qt::Key_NumberSign,
         QT_TRANSLATE_NOOP("Shortcuts", "Copy row 3 again")},
    }};
    return actions;
}

QString shortcutKeysText(const ShortcutAction &action)
{
    // PortableText is the same in every locale, which the replacement of "Ctrl" and "Shift" in
    // bindShortcuts() relies on.
    return QKeySequence(action.keys).toString(QKeySequence::PortableText);
}
