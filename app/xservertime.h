// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>
#include <vector>

namespace desktop {
class X11ClipboardCheck;
}

// Brings Qt's idea of the X server's time up to now before a request that
// the server judges by its time (a clipboard claim, a focus change). Qt
// stamps those with the time of the last event it saw, which may be older
// than another program's claim or focus change of a moment before: the server
// would then ignore Huesnap's. Off X11 there is nothing to bring up to date.
class XServerTime : public QObject, public QAbstractNativeEventFilter
{
public:
    // onX11: Qt runs on an X server (DesktopProfile::clipboard is X11Claim).
    explicit XServerTime(bool onX11, QObject *parent = nullptr);
    ~XServerTime() override;

    // Whether Qt runs on an X server that this could reach.
    bool isActive() const { return bool(check); }

    // Runs then once Qt holds the server's time of now, or after a short wait
    // without it; at once where not active.
    void whenFresh(std::function<void()> then);

    // Whether a window of this program owns the CLIPBOARD selection now, as
    // the X server says (Qt's own answer trusts its claim blindly).
    bool ownsClipboard() const;

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
#else
    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;
#endif

private:
    void runWaiting();

    std::unique_ptr<desktop::X11ClipboardCheck> check;
    // A window of Qt's own connection, never shown: the server's time reaches
    // Qt through a property change on it.
    QWindow stampWindow;
    std::vector<std::function<void()>> waiting;
    QTimer stampTimeout;
};
