// SPDX-License-Identifier: MIT
#include "shortcutactions.h"

#include <QKeySequence>

const std::array<ShortcutAction, 6> &shortcutActions()
{
    static const std::array<ShortcutAction, 6> actions{{
        {"sample-1", ShortcutAction::Kind::Sample, 1, int(Qt::CTRL) | Qt::Key_1, 0,
         QT_TRANSLATE_NOOP("Shortcuts", "Sample the pixel under the pointer into row 1")},
        {"sample-2", ShortcutAction::Kind::Sample, 2, int(Qt::CTRL) | Qt::Key_2, 0,
         QT_TRANSLATE_NOOP("Shortcuts", "Sample the pixel under the pointer into row 2")},
        {"sample-3", ShortcutAction::Kind::Sample, 3, int(Qt::CTRL) | Qt::Key_3, 0,
         QT_TRANSLATE_NOOP("Shortcuts", "Sample the pixel under the pointer into row 3")},
        {"copy-1", ShortcutAction::Kind::Copy, 1, int(Qt::CTRL) | int(Qt::SHIFT) | Qt::Key_1,
         int(Qt::CTRL) | Qt::Key_Exclam,
         QT_TRANSLATE_NOOP("Shortcuts", "Copy row 1 again")},
        {"copy-2", ShortcutAction::Kind::Copy, 2, int(Qt::CTRL) | int(Qt::SHIFT) | Qt::Key_2,
         int(Qt::CTRL) | Qt::Key_At,
         QT_TRANSLATE_NOOP("Shortcuts", "Copy row 2 again")},
        {"copy-3", ShortcutAction::Kind::Copy, 3, int(Qt::CTRL) | int(Qt::SHIFT) | Qt::Key_3,
         int(Qt::CTRL) | Qt::Key_NumberSign,
         QT_TRANSLATE_NOOP("Shortcuts", "Copy row 3 again")},
    }};
    return actions;
}

QString shortcutKeysText(const ShortcutAction &action)
{
    return QKeySequence(action.keys).toString(QKeySequence::PortableText);
}
