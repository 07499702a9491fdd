// SPDX-License-Identifier: MIT
#pragma once

#include "desktopservices.h"

#include <QThread>

#include <atomic>

// Owns one global key combination on a thread of its own and reports each
// press through hotKeyDetected(). The thread starts with the object and ends
// with it.
class HotKeyDetector : public QThread
{
    Q_OBJECT

public:
    // modifier: kModControl and kModShift bits; vk: a Windows virtual-key code.
    HotKeyDetector(uint modifier, uint vk, uint id, QObject *parent);
    ~HotKeyDetector() override;

signals:
    void hotKeyDetected(uint id);

protected:
    void run() override;

private:
    QString combinationName() const;

    std::atomic<bool> running;
    const quint32 modifier;
    const quint32 vk;
    const quint32 id;
    // False where this system's key grabs cannot reach the desktop's keys
    // (Wayland, XWayland): the desktop's shortcut service serves those.
    const bool grabsKeys;
    // Ends the worker's wait when the detector stops, so that an idle worker
    // sleeps instead of waking every few milliseconds to look at running.
    desktop::Waker waker;
};
