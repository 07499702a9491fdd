// SPDX-License-Identifier: MIT
#pragma once

#include "desktopservices.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <string>

// What the desktop does not offer, or why the screen has no colour just now,
// worded in one place for each situation: the line for the log and the text
// for the swatch's tool tip. The window only says when.
class Notice
{
    // The texts have always been translated as the window's.
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    // Nothing to say.
    Notice() = default;

    // Huesnap runs through XWayland in a Wayland session, where no screen
    // pixel can be read.
    static Notice underXWayland();
    // What the screen's route leaves out; nothing for the live preview.
    static Notice screenRoute(desktop::ScreenRoute route, const std::string &qtPlatform);
    // Why the screen has no colour just now; nothing while it has.
    static Notice interruption(const desktop::Interruption &interruption);
    // No shortcut service took the hotkeys, only the command route serves;
    // where GNOME's custom shortcuts run the commands, a line for the log alone.
    static Notice commandOnlyHotKeys(bool onGnome, bool gnomeShortcutsBound);
    // Only the program with the keyboard focus may set the clipboard.
    static Notice clipboardNeedsFocus();

    // Writes the log line, if there is one.
    void log() const;
    // The text for the swatch's tool tip; empty when there is none.
    const QString &toolTip() const { return text; }

private:
    Notice(QtMsgType level, QByteArray logLine, QString text);

    QtMsgType level = QtWarningMsg;
    QByteArray logLine;
    QString text;
};
