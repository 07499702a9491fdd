// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;
namespace desktop {
class BackgroundClipboard;
class X11ClipboardCheck;
}

// Puts colour text on the clipboard and tells whether the system took it.
// Where the desktop gives the clipboard only to the program with the keyboard
// focus (Wayland), it goes through the compositor's data-control protocol when
// there is one, and otherwise through a window that takes the focus for a
// moment, so that a sample taken while another program has the focus still
// arrives. On X11 each claim carries a fresh server time, so that a claim
// another program made a moment before cannot void it.
class ClipboardWriter : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit ClipboardWriter(QObject *parent = nullptr);
    ~ClipboardWriter() override;

    // Called once with whether the clipboard took the text (tried a second
    // time before it says no).
    using Taken = std::function<void(bool taken)>;
    void setText(const QString &text, Taken taken = {});

    // False where text reaches the clipboard only while Huesnap has the focus.
    bool worksFromBackground() const;

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
#else
    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;
#endif

private:
    struct Claim {
        QString text;
        Taken taken;
        bool retried;
    };
    // Whether Qt's clipboard holds the text now, as far as the system says.
    bool qtClipboardTaken() const;
    void setTextThroughQt(const QString &text);
    void serveBackgroundClipboard();
    // X11: asks for a fresh server time, then claims.
    void requestStamp();
    void claimPending();

    std::unique_ptr<desktop::BackgroundClipboard> background;
    QSocketNotifier *notifier = nullptr;
    bool focusOnly = false;

    std::unique_ptr<desktop::X11ClipboardCheck> x11;
    // A window of Qt's own connection, never shown: the server's time reaches
    // Qt through a property change on it.
    QWindow stampWindow;
    std::vector<Claim> pending;
    QTimer stampTimeout;
};
