// SPDX-License-Identifier: MIT
// A warning line that a flood of events cannot turn into a flood of lines.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

// Limits a stream of warnings to one line a second: the first is written at
// once, those that follow within the second are counted and summed up.
class WarningLimiter : public QObject
{
public:
    explicit WarningLimiter(QObject *parent = nullptr);
    void warn(const QString &text);

private:
    void summarise();

    QTimer window;
    int suppressed = 0;
};
