// SPDX-License-Identifier: MIT
// Systems without GNOME: its keyboard settings are never there.
#include "gnomeshortcuts.h"

#include <QCoreApplication>

namespace {

// Shared by binding and unbinding, which therefore fail with the same status and line, and change
// nothing.
ShortcutBindingReport notPossible()
{
    ShortcutBindingReport report;
    report.status = ShortcutBindingReport::Status::NotPossible;
    report.problemLines.append(QCoreApplication::translate(
        "GnomeShortcuts", "GNOME's keyboard shortcut settings are not available on this system; the hotkeys work "
                          "without them here"));
    return report;
}

} // namespace

ShortcutBindingReport bindGnomeShortcuts(const QString &)
{
    return notPossible();
}

ShortcutBindingReport unbindGnomeShortcuts()
{
    return notPossible();
}

// The same answer as on a system with GIO but without GNOME's schemas, so callers need no case of
// their own.
bool gnomeShortcutsBound()
{
    return false;
}
