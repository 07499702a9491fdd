#pragma once

#include "xdesktop.h"

#include <QString>
#include <QVector>

#include <optional>

// Presses Huesnap's global hotkeys through XTEST, as a keyboard would, and
// times each press until the clipboard's owner changes.
class HotKeyPresser
{
public:
    struct Combination {
        QString name;
        bool shift;
        int digit;
    };
    // Ctrl+1 to Ctrl+3, then Ctrl+Shift+1 to Ctrl+Shift+3.
    static const QVector<Combination> &combinations();

    explicit HotKeyPresser(XDesktop &desktop);

    // Milliseconds from the digit key going down to the clipboard owner
    // changing; nothing when it did not change in time.
    std::optional<double> press(const Combination &combination, int timeoutMs);

private:
    XDesktop &desktop;
    xcb_keycode_t control;
    xcb_keycode_t shift;
    xcb_keycode_t digits[10];
};
