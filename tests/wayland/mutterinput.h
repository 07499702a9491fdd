// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>

constexpr quint32 kKeysymShift = 0xffe1; // Shift_L
constexpr quint32 kKeysymControl = 0xffe3; // Control_L
constexpr quint32 kKeysymEscape = 0xff1b;
constexpr quint32 kKeysymTab = 0xff09;

// Input for a headless GNOME session, sent through mutter's RemoteDesktop
// D-Bus interface as a remote user would: keys, pointer moves and clicks.
// Mutter ends the session when its D-Bus client goes, so one object holds it.
class MutterInput
{
public:
    // One pointer stream per monitor, by connector ("Meta-0"); the primary
    // monitor when none is named.
    explicit MutterInput(const QStringList &monitors = {});
    ~MutterInput();
    MutterInput(const MutterInput &) = delete;
    MutterInput &operator=(const MutterInput &) = delete;

    // False when mutter's RemoteDesktop could not be started; error() says why.
    bool isOpen() const { return open; }
    QString error() const { return lastError; }

    // A key press and release by X keysym (0xff0d Return, 0xff09 Tab).
    bool tapKey(quint32 keysym);
    bool pressKey(quint32 keysym, bool down);
    // A combination: each key pressed in turn, then released the other way
    // round ({kKeysymControl, kKeysymShift, '1'} for Ctrl+Shift+1).
    bool tapKeys(const QList<quint32> &keysyms);
    // Moves the pointer to a point of a monitor (an index into the list the
    // object was made with), in that monitor's pixels.
    bool movePointer(double x, double y, int monitor = 0);
    // A left click where the pointer is.
    bool click();

private:
    bool call(const QString &method, const QVariantList &arguments);

    QDBusConnection bus;
    QString sessionPath;
    QStringList streamPaths;
    bool open = false;
    QString lastError;
};
