// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

// `huesnap --bind-shortcuts` and `--unbind-shortcuts`: the six combinations
// as custom shortcuts of GNOME's keyboard settings, each running this program
// with --sample N or --copy N. They are added beside the user's own custom
// shortcuts, at paths of Huesnap's own, so that unbinding removes exactly
// them; a combination that is already taken is left alone.
struct ShortcutBindingReport {
    enum class Status {
        Done, // everything asked for is in place (also when nothing needed doing)
        NotPossible, // no GNOME keyboard settings here, or they cannot be written
        Partly, // some combinations are taken by other shortcuts
    };
    Status status = Status::Done;
    // One line per outcome, for the terminal: what was done, what was left.
    QStringList doneLines;
    QStringList problemLines;
};

// Binds the six to programPath (this program's absolute path).
ShortcutBindingReport bindGnomeShortcuts(const QString &programPath);
// Removes the custom shortcuts that bindGnomeShortcuts added, and nothing else.
ShortcutBindingReport unbindGnomeShortcuts();
// Whether all six are bound as bindGnomeShortcuts binds them, to any
// Huesnap; false where GNOME's keyboard settings are not installed.
bool gnomeShortcutsBound();
