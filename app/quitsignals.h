// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns the signals that ask a program to end (SIGTERM at logout or from
// kill, SIGINT from Ctrl+C in the terminal, SIGHUP when the terminal goes)
// into a call on the thread that made this object, so that the program ends
// as closing its window does. One at a time; systems without these signals
// do nothing.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignals(std::function<void()> quit, QObject *parent = nullptr);
    // Gives the signals back to their default handling.
    ~QuitSignals() override;

private:
    std::function<void()> quit;
    QSocketNotifier *notifier = nullptr;
};
