// SPDX-License-Identifier: MIT
// Where this session's Huesnap takes its commands, and who may reach it there:
// a socket file on Unix, a named pipe on Windows (commandaddress_unix.cpp and
// commandaddress_win.cpp, chosen by the build).
#pragma once

#include <QByteArray>
#include <QString>

namespace desktop {
struct Session;
}

// The display a session shows, as part of a file or pipe name: the Wayland
// display when there is one, otherwise the X display with its screen number
// dropped and a local host spelled one way (":82", ":82.0" and "unix:82" are
// one display).
QString sessionKey(const QByteArray &waylandDisplay, const QByteArray &x11Display);

// text with anything but letters, digits, '.', '_' and '-' made a '_', to go
// into a file or pipe name.
QString safeForName(QString text);

// Where this session's Huesnap takes its commands: a local socket in a folder
// that only the user can enter, one per display, so that neither another user
// nor another session of the same user can reach the window. When no such
// folder can be had, name is empty and refusal says why.
struct CommandAddress {
    QString name; // the socket's path (a pipe name on Windows)
    QString lockPath; // the file that makes one process the session's Huesnap
    QString refusal;
};
CommandAddress commandAddress();

// The address on this system for the session that key names; commandAddress()
// with the session already read.
CommandAddress systemCommandAddress(const desktop::Session &session, const QString &key);

// The socket name of commandAddress(), empty when commands are refused.
QString commandSocketName();

// Whether the process at the other end of a connection runs as this user.
bool peerIsThisUser(qintptr descriptor);

// Whether what a server listens on (its full name) is still there: a socket
// file can be removed under a server that still takes connections.
bool addressStillThere(const QString &fullServerName);
