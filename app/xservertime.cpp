// SPDX-License-Identifier: MIT
#include "xservertime.h"

#include "desktopservices.h"

#include <QCoreApplication>

namespace {

// How long a request waits for the server's time before it goes ahead without.
constexpr int kStampTimeoutMs = 1000;

} // namespace

XServerTime::XServerTime(bool onX11, QObject *parent)
    : QObject(parent)
    , check(onX11 ? desktop::openX11ClipboardCheck() : nullptr)
    , stampTimeout(this)
{
    stampTimeout.setSingleShot(true);
    stampTimeout.setInterval(kStampTimeoutMs);
    connect(&stampTimeout, &QTimer::timeout, this, &XServerTime::runWaiting);
    if (!check)
        return;
    stampWindow.create();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

XServerTime::~XServerTime()
{
    if (check)
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void XServerTime::whenFresh(std::function<void()> then)
{
    if (!check) {
        then();
        return;
    }
    waiting.push_back(std::move(then));
    if (stampTimeout.isActive())
        return; // the stamp on its way serves every request waiting
    stampTimeout.start();
    if (!check->stampWindow(quint32(stampWindow.winId())))
        runWaiting();
}

bool XServerTime::ownsClipboard() const
{
    return check && check->clipboardOwnedByClientOf(quint32(stampWindow.winId()));
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
bool XServerTime::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
#else
bool XServerTime::nativeEventFilter(const QByteArray &eventType, void *message, long *)
#endif
{
    if (!stampTimeout.isActive() || eventType != "xcb_generic_event_t"
        || !check->isStamp(message, quint32(stampWindow.winId())))
        return false;
    // Qt takes the event's time as its own once this filter lets the event
    // through: the requests go right after that.
    stampTimeout.stop();
    QMetaObject::invokeMethod(this, &XServerTime::runWaiting, Qt::QueuedConnection);
    return false;
}

void XServerTime::runWaiting()
{
    stampTimeout.stop();
    std::vector<std::function<void()>> ready;
    ready.swap(waiting);
    for (const std::function<void()> &then : ready)
        then();
}
