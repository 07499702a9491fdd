// SPDX-License-Identifier: MIT
#include "clipboardwriter.h"

#include "desktopservices.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>

// Each copy set from the background, once the compositor has taken it.
Q_LOGGING_CATEGORY(logClipboard, "huesnap.clipboard")

ClipboardWriter::ClipboardWriter(QObject *parent)
    : QObject(parent)
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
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

void ClipboardWriter::setText(const QString &text)
{
    const auto settled = [this, text](bool set) {
        if (set) {
            qCDebug(logClipboard, "Set from the background: %s", qPrintable(text));
            return;
        }
        qWarning("The compositor gave no keyboard focus in time to set the clipboard: this copy went to Qt's "
                 "clipboard, which reaches it only while Huesnap has the focus");
        setTextThroughQt(text);
    };
    if (background && background->setText(text.toStdString(), settled))
        return;
    setTextThroughQt(text);
}

void ClipboardWriter::setTextThroughQt(const QString &text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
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
