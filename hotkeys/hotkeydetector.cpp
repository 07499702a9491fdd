// SPDX-License-Identifier: MIT
#include "hotkeydetector.h"

#include "desktopprofile.h"
#include "desktopservices.h"
#include "hotkeylog.h"

#include <QDebug>
#include <QStringList>

namespace {

// The pause on an empty queue where the system cannot wait on it: it bounds
// how long a press or a cleared running flag goes unseen.
constexpr int kIdleWaitMs = 10;
// Keeps the logged codes to the two hex digits that their formats show.
constexpr quint32 kLowByte = 0xff;

} // namespace

// The thread starts in the body, after every member is set, because run() reads them from the new
// thread at once.
HotKeyDetector::HotKeyDetector(uint modifier, uint vk, uint id, QObject *parent)
    : QThread(parent)
    , running(true)
    , modifier(modifier)
    , vk(vk)
    , id(id)
    , grabsKeys(desktop::currentDesktop().hotKeys == desktop::HotKeyRoute::KeyGrabs)
{
    start(QThread::InheritPriority);
}

HotKeyDetector::~HotKeyDetector()
{
    // The order matters: the flag is cleared before the wake-up, so the woken worker finds it
    // false and leaves its loop. wait() then holds the destructor until run() has returned, as the
    // worker still uses the members.
    running = false;
    waker.wake();
    wait();
}

void HotKeyDetector::run()
{
    // The thread ends here at once; the destructor's wake() and wait() still run, and wait()
    // returns immediately.
    if (!grabsKeys) {
        qCDebug(logHotKeys, "Hotkey %s is not grabbed: key grabs do not reach the desktop of Qt's %s platform",
                qPrintable(combinationName()), desktop::currentDesktop().qtPlatform.c_str());
        return;
    }
    // Created here: the hotkey and its messages belong to the registering thread.
    desktop::ThreadHotKeys hotKeys(&waker);
    // A refusal ends only this detector's thread: no signal tells the owner, just the warning.
    if (!hotKeys.registerHotKey(id, modifier | desktop::kModNoRepeat, vk)) {
        qCWarning(logHotKeys,
                  "Hotkey %s could not be registered (most likely another program holds it); "
                  "it will do nothing in this session",
                  qPrintable(combinationName()));
        return;
    }
    qCDebug(logHotKeys, "Hotkey modifier=0x0%02x vk=0x%02x registered", modifier & kLowByte, vk & kLowByte);

    while (running) {
        desktop::ThreadMessage message{};
        const desktop::ThreadHotKeys::Peek peek = hotKeys.peekMessage(&message);
        if (peek == desktop::ThreadHotKeys::Peek::Closed)
            break;
        if (peek == desktop::ThreadHotKeys::Peek::Empty) {
            // Sleeps until a message or the waker ends the wait. Where waiting is not possible,
            // the short sleep takes its place, and either way the loop looks at running again
            // before it peeks.
            if (!hotKeys.waitForMessage(desktop::kWaitForever))
                QThread::msleep(kIdleWaitMs);
            continue;
        }
        // Anything but this detector's own hotkey message is dropped.
        if (message.message != desktop::kMessageHotKey || message.wParam != id)
            continue;
        // Emitted on the worker thread: with Qt's default connection type, a receiver living in
        // another thread gets it through its event loop.
        emit hotKeyDetected(uint(message.wParam));
        qCDebug(logHotKeys, "WM_HOTKEY id=%d modifier=0x0%02x vk=0x%02x received [wParam=%d]", int(id),
                modifier & kLowByte, vk & kLowByte, int(message.wParam));
    }

    qCDebug(logHotKeys, "Hotkey  modifier=0x0%02x vk=0x%02x unregistered", modifier & kLowByte, vk & kLowByte);
    // Reached both when the detector stops and when the queue is closed, and still on the thread
    // that registered the key.
    hotKeys.unregisterHotKey(id);
}

QString HotKeyDetector::combinationName() const
{
    QStringList parts;
    if (modifier & desktop::kModControl)
        parts << QStringLiteral("Ctrl");
    if (modifier & desktop::kModShift)
        parts << QStringLiteral("Shift");
    // The virtual-key codes of digits and letters equal their ASCII codes, so they can be shown as
    // characters: Ctrl and Shift with 0x37 give "Ctrl+Shift+7", while 0x70 alone gives "key 0x70".
    const bool printable = (vk >= desktop::kVirtualKey0 && vk <= desktop::kVirtualKey9)
        || (vk >= desktop::kVirtualKeyA && vk <= desktop::kVirtualKeyZ);
    parts << (printable ? QString(QChar(vk))
                        : QStringLiteral("key 0x%1").arg(vk, 2, 16, QLatin1Char('0')));
    return parts.join(QLatin1Char('+'));
}
