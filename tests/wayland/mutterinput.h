// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QString>

// Input for a headless GNOME session, sent through mutter's RemoteDesktop
// D-Bus interface as a remote user would: keys, pointer moves and clicks.
// Mutter ends the session when its D-Bus client goes, so one object holds it.
class MutterInput
{
public:
    MutterInput();
    ~MutterInput();
    MutterInput(const MutterInput &) = delete;
    MutterInput &operator=(const MutterInput &) = delete;

    // False when mutter's RemoteDesktop could not be started; error() says why.
    bool isOpen() const { return open; }
    QString error() const { return lastError; }

    // A key press and release by X keysym (0xff0d Return, 0xff09 Tab).
    bool tapKey(quint32 keysym);
    bool pressKey(quint32 keysym, bool down);
    // Moves the pointer to a point of the primary monitor, in its pixels.
    bool movePointer(double x, double y);
    // A left click where the pointer is.
    bool click();

private:
    bool call(const QString &method, const QVariantList &arguments);

    QDBusConnection bus;
    QString sessionPath;
    QString streamPath;
    bool open = false;
    QString lastError;
};
