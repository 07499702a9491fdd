// SPDX-License-Identifier: MIT
#pragma once

#include "desktopprofile.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;
namespace desktop {
class BackgroundClipboard;
}
class XServerTime;

// Puts colour text on the clipboard and tells whether the system took it.
// Where the desktop gives the clipboard only to the program with the keyboard
// focus (Wayland), it goes through the compositor's data-control protocol when
// there is one, and otherwise through a window that takes the focus for a
// moment, so that a sample taken while another program has the focus still
// arrives. On X11 a claim that another program's claim of a moment before
// voided is made again with a fresh server time.
class ClipboardWriter : public QObject
{
    Q_OBJECT

public:
    // route: the desktop's way to the clipboard (DesktopProfile::clipboard).
    // serverTime, which must outlive this object, stamps the X11 claims.
    ClipboardWriter(desktop::ClipboardRoute route, XServerTime *serverTime, QObject *parent = nullptr);
    ~ClipboardWriter() override;

    // Called once with whether the clipboard took the text (tried a second
    // time before it says no).
    using Taken = std::function<void(bool taken)>;
    void setText(const QString &text, Taken taken = {});

    // False where text reaches the clipboard only while Huesnap has the focus.
    bool worksFromBackground() const;

private:
    // Wayland: through the compositor's protocol, once more when it did not
    // take the text; false when the way cannot be used now.
    bool setTextInBackground(const QString &text, Taken taken, bool retry);
    // X11: claims, and when the server says another program holds the
    // clipboard after all, claims once more with a fresh server time.
    void claimOnX11(const QString &text, Taken taken);
    // Whether Qt's clipboard holds the text now, as far as the system says.
    bool qtClipboardTaken() const;
    void setTextThroughQt(const QString &text);
    void serveBackgroundClipboard();

    std::unique_ptr<desktop::BackgroundClipboard> background;
    // The answer of the latest offer from the background until the
    // compositor confirms it; a newer offer takes it on.
    std::shared_ptr<Taken> unconfirmed;
    QSocketNotifier *notifier = nullptr;
    bool focusOnly = false;
    const desktop::ClipboardRoute route;
    XServerTime *serverTime;
};
