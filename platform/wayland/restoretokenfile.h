// SPDX-License-Identifier: MIT
// The file that keeps the screen cast's restore token between runs.
#pragma once

#include <QString>

// The portal's permission to cast the screen again without its dialog, kept
// in a file of the user's own. What is read back is checked as anything from
// outside: a file that holds no token the desktop gave counts as none.
class RestoreTokenFile
{
public:
    // The file in the program's data folder.
    RestoreTokenFile();
    explicit RestoreTokenFile(const QString &path);

    const QString &path() const { return filePath; }

    // The kept token when it is well formed, in a file (no link, pipe or
    // folder) of this user's that no one else may write; empty otherwise,
    // with one warning for a file that cannot be read or is something else.
    QString read() const;
    // Keeps the token that the desktop gave, or removes the file for an empty
    // one. True when the file holds the token afterwards.
    bool keep(const QString &token) const;

    // A restore token is a UUID.
    static bool isWellFormed(const QString &token);

private:
    QString filePath;
};
