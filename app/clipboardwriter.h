// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;
namespace desktop {
class BackgroundClipboard;
}

// Puts colour text on the clipboard. Where the desktop gives the clipboard
// only to the program with the keyboard focus (Wayland), it goes through the
// compositor's data-control protocol when there is one, and otherwise through
// a window that takes the focus for a moment, so that a sample taken while
// another program has the focus still arrives.
class ClipboardWriter : public QObject
{
    Q_OBJECT

public:
    explicit ClipboardWriter(QObject *parent = nullptr);
    ~ClipboardWriter() override;

    void setText(const QString &text);

    // False where text reaches the clipboard only while Huesnap has the focus.
    bool worksFromBackground() const;

private:
    void setTextThroughQt(const QString &text);
    void serveBackgroundClipboard();

    std::unique_ptr<desktop::BackgroundClipboard> background;
    QSocketNotifier *notifier = nullptr;
    bool focusOnly = false;
};
