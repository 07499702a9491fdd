// SPDX-License-Identifier: MIT
#include "clipboardwriter.h"

#include "desktopservices.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>

// Each copy set from the background, once the compositor has taken it.
Q_LOGGING_CATEGORY(logClipboard, "huesnap.clipboard")

namespace {

// How long a claim waits for the server's time before it goes ahead without.
constexpr int kStampTimeoutMs = 1000;

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

ClipboardWriter::ClipboardWriter(QObject *parent)
    : QObject(parent)
    , stampTimeout(this)
{
    stampTimeout.setSingleShot(true);
    stampTimeout.setInterval(kStampTimeoutMs);
    connect(&stampTimeout, &QTimer::timeout, this, &ClipboardWriter::claimPending);

    x11 = desktop::openX11ClipboardCheck(qPrintable(QGuiApplication::platformName()));
    if (x11) {
        stampWindow.create();
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    if (!onWayland())
        return;
    background = std::make_unique<desktop::BackgroundClipboard>();
    if (!background->isAvailable()) {
        background.reset();
        focusOnly = true;
        return;
    }
    notifier = new QSocketNotifier(background->eventFd(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &ClipboardWriter::serveBackgroundClipboard);
}

ClipboardWriter::~ClipboardWriter()
{
    if (x11)
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void ClipboardWriter::setText(const QString &text, Taken taken)
{
    if (!taken)
        taken = [](bool) {};
    const auto settled = [this, text, taken](bool set) {
        if (set) {
            qCDebug(logClipboard, "Set from the background: %s", qPrintable(text));
            taken(true);
            return;
        }
        qWarning("The compositor gave no keyboard focus in time to set the clipboard: this copy went to Qt's "
                 "clipboard, which reaches it only while Huesnap has the focus");
        setTextThroughQt(text);
        taken(qtClipboardTaken());
    };
    if (background && background->setText(text.toStdString(), settled))
        return;
    if (x11) {
        pending.push_back(Claim{text, taken, false});
        requestStamp();
        return;
    }
    setTextThroughQt(text);
    taken(qtClipboardTaken());
}

void ClipboardWriter::requestStamp()
{
    if (stampTimeout.isActive())
        return; // the stamp on its way serves every claim waiting
    stampTimeout.start();
    if (!x11->stampWindow(quint32(stampWindow.winId())))
        claimPending();
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
bool ClipboardWriter::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
#else
bool ClipboardWriter::nativeEventFilter(const QByteArray &eventType, void *message, long *)
#endif
{
    if (!stampTimeout.isActive() || eventType != "xcb_generic_event_t"
        || !x11->isStamp(message, quint32(stampWindow.winId())))
        return false;
    // Qt takes the event's time as its own once this filter lets the event
    // through: claim right after that.
    stampTimeout.stop();
    QMetaObject::invokeMethod(this, &ClipboardWriter::claimPending, Qt::QueuedConnection);
    return false;
}

void ClipboardWriter::claimPending()
{
    stampTimeout.stop();
    std::vector<Claim> claims;
    claims.swap(pending);
    for (Claim &claim : claims) {
        setTextThroughQt(claim.text);
        const bool taken = x11->clipboardOwnedByClientOf(quint32(stampWindow.winId()));
        if (!taken && !claim.retried) {
            // Another program's claim came between: once more, with a newer time.
            claim.retried = true;
            pending.push_back(std::move(claim));
            continue;
        }
        if (!taken)
            qWarning("The X server refused Huesnap the clipboard twice: \"%s\" is not on it", qPrintable(claim.text));
        claim.taken(taken);
    }
    if (!pending.empty())
        requestStamp();
}

void ClipboardWriter::setTextThroughQt(const QString &text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

bool ClipboardWriter::qtClipboardTaken() const
{
    if (!QGuiApplication::clipboard()->ownsClipboard())
        return false;
    // A Wayland compositor takes the clipboard only from the program with the
    // keyboard focus.
    return !onWayland() || QGuiApplication::applicationState() == Qt::ApplicationActive;
}

bool ClipboardWriter::worksFromBackground() const
{
    return !focusOnly;
}

void ClipboardWriter::serveBackgroundClipboard()
{
    if (background->dispatch())
        return;
    // The compositor's connection is gone: Qt's clipboard is what is left.
    qWarning("Lost the connection that set the clipboard from the background: samples reach the clipboard only "
             "while Huesnap has the focus");
    notifier->setEnabled(false);
    background.reset();
    focusOnly = true;
}
