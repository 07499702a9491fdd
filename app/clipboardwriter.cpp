// SPDX-License-Identifier: MIT
#include "clipboardwriter.h"

#include "desktopservices.h"
#include "xservertime.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QSocketNotifier>

// Each copy set from the background, once the compositor has taken it.
Q_LOGGING_CATEGORY(logClipboard, "huesnap.clipboard")

namespace {

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

ClipboardWriter::ClipboardWriter(XServerTime *serverTime, QObject *parent)
    : QObject(parent)
    , serverTime(serverTime)
{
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

ClipboardWriter::~ClipboardWriter() = default;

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
    if (serverTime->isActive()) {
        claimOnX11(text, taken, true);
        return;
    }
    setTextThroughQt(text);
    taken(qtClipboardTaken());
}

void ClipboardWriter::claimOnX11(const QString &text, Taken taken, bool retry)
{
    const QPointer<ClipboardWriter> self(this);
    serverTime->whenFresh([self, text, taken, retry] {
        if (!self)
            return;
        self->setTextThroughQt(text);
        if (self->serverTime->ownsClipboard()) {
            taken(true);
        } else if (retry) {
            // Another program's claim came in between: once more, with a newer time.
            self->claimOnX11(text, taken, false);
        } else {
            qWarning("The X server refused Huesnap the clipboard twice: \"%s\" is not on it", qPrintable(text));
            taken(false);
        }
    });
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
