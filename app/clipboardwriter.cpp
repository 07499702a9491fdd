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

#include <utility>

// Each copy set from the background, once the compositor has taken it.
Q_LOGGING_CATEGORY(logClipboard, "huesnap.clipboard")

namespace {

// A row's text has the length its user gives it; a log line keeps its start.
QString loggedText(const QString &text)
{
    constexpr int kLoggedCharacters = 80;
    if (text.size() <= kLoggedCharacters)
        return text;
    return text.left(kLoggedCharacters) + QStringLiteral("... (%1 characters)").arg(text.size());
}

// A program that asked for the clipboard and did not take the text: its
// own affair, but worth a line when someone wonders why a paste came short.
void logDroppedTransfer(desktop::BackgroundClipboard::Dropped why, std::size_t sent, std::size_t size)
{
    switch (why) {
    case desktop::BackgroundClipboard::Dropped::Stalled:
        qCDebug(logClipboard, "A program that asked for the clipboard took %zu of %zu bytes and then nothing for "
                "%d ms: it gets no more",
                sent, size, desktop::kClipboardReaderStallMs);
        return;
    case desktop::BackgroundClipboard::Dropped::ReaderGone:
        qCDebug(logClipboard, "A program that asked for the clipboard went away after %zu of %zu bytes", sent,
                size);
        return;
    case desktop::BackgroundClipboard::Dropped::Crowded:
        qCDebug(logClipboard, "Too many programs asked for the clipboard at once: the oldest request, at %zu of "
                "%zu bytes, gets no more",
                sent, size);
        return;
    }
}

} // namespace

ClipboardWriter::ClipboardWriter(desktop::ClipboardRoute route, XServerTime *serverTime, QObject *parent)
    : QObject(parent)
    , route(route)
    , serverTime(serverTime)
{
    if (route != desktop::ClipboardRoute::Background)
        return;
    background = std::make_unique<desktop::BackgroundClipboard>();
    if (!background->isAvailable()) {
        background.reset();
        focusOnly = true;
        return;
    }
    background->setTransferDropped(&logDroppedTransfer);
    notifier = new QSocketNotifier(background->eventFd(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &ClipboardWriter::serveBackgroundClipboard);
}

ClipboardWriter::~ClipboardWriter() = default;

void ClipboardWriter::setText(const QString &text, Taken taken)
{
    if (!taken)
        taken = [](bool) {};
    if (background && !focusOnly) {
        if (setTextInBackground(text, taken, true))
            return;
        // The compositor's way cannot set it now (no keyboard on the seat to
        // take the focus with): Qt's clipboard gets the text, and nothing
        // tells whether the compositor takes it from there.
        setTextThroughQt(text);
        taken(false);
        return;
    }
    if (serverTime->isActive()) {
        claimOnX11(text, taken);
        return;
    }
    setTextThroughQt(text);
    taken(qtClipboardTaken());
}

bool ClipboardWriter::setTextInBackground(const QString &text, Taken taken, bool retry)
{
    // Answered once, by this offer's confirmation or by that of a newer one
    // that replaced it.
    const auto answer = std::make_shared<Taken>(std::move(taken));
    const QPointer<ClipboardWriter> self(this);
    const auto settled = [self, text, answer, retry](bool set) {
        if (!self || !*answer)
            return;
        if (self->unconfirmed == answer)
            self->unconfirmed.reset();
        const Taken taken = std::exchange(*answer, nullptr);
        if (set) {
            qCDebug(logClipboard, "Set from the background: %s", qPrintable(loggedText(text)));
            taken(true);
            return;
        }
        if (retry && self->background && !self->focusOnly) {
            // Seen when another window takes the focus at that moment.
            qCDebug(logClipboard, "The compositor did not take the clipboard from the background; once more");
            if (self->setTextInBackground(text, taken, false))
                return;
        }
        qWarning("The compositor did not take the clipboard from the background: this copy went to Qt's "
                 "clipboard, which reaches it only while Huesnap has the focus");
        self->setTextThroughQt(text);
        taken(false);
    };
    if (!background->setText(text.toStdString(), settled))
        return false;
    // Only the latest offer is confirmed: an earlier one still unconfirmed
    // was made before it, or still waited for the focus and gave way to it.
    // Either way the clipboard ends with this text, and the earlier copy is
    // answered with how this one went.
    if (unconfirmed && *unconfirmed) {
        const Taken earlier = std::exchange(*unconfirmed, nullptr);
        const Taken latest = std::move(*answer);
        *answer = [earlier, latest](bool set) {
            earlier(set);
            latest(set);
        };
    }
    unconfirmed = answer;
    return true;
}

void ClipboardWriter::claimOnX11(const QString &text, Taken taken)
{
    // Usually Qt's time is recent enough, and the claim holds at once.
    setTextThroughQt(text);
    if (serverTime->ownsClipboard()) {
        taken(true);
        return;
    }
    // Another program's claim was stamped later than Qt's last event: once
    // more, with the server's time of now.
    const QPointer<ClipboardWriter> self(this);
    serverTime->whenFresh([self, text, taken] {
        if (!self)
            return;
        self->setTextThroughQt(text);
        const bool owned = self->serverTime->ownsClipboard();
        if (!owned)
            qWarning("The X server refused Huesnap the clipboard twice: \"%s\" is not on it", qPrintable(text));
        taken(owned);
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
    return route != desktop::ClipboardRoute::Background
        || QGuiApplication::applicationState() == Qt::ApplicationActive;
}

bool ClipboardWriter::worksFromBackground() const
{
    return !focusOnly;
}

void ClipboardWriter::serveBackgroundClipboard()
{
    if (background->dispatch())
        return;
    if (!focusOnly) {
        // The compositor's connection is gone: Qt's clipboard is what is left.
        qWarning("Lost the connection that set the clipboard from the background: samples reach the clipboard only "
                 "while Huesnap has the focus");
        focusOnly = true;
    }
    // A paste under way is not cut short: its pipe needs no connection.
    if (background->hasTransfers())
        return;
    notifier->setEnabled(false);
    background.reset();
}
