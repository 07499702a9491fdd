// SPDX-License-Identifier: MIT
#include "clipboardwriter.h"

#include "desktopservices.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSocketNotifier>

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
    if (background && background->setText(text.toStdString()))
        return;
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
    qWarning("Lost the compositor's data-control connection: samples reach the clipboard only while Huesnap has "
             "the focus");
    notifier->setEnabled(false);
    background.reset();
    focusOnly = true;
}
