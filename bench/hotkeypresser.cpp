#include "hotkeypresser.h"

namespace {

constexpr xcb_keysym_t kKeysymControlL = 0xffe3;
constexpr xcb_keysym_t kKeysymShiftL = 0xffe1;
constexpr xcb_keysym_t kKeysym0 = 0x30;

} // namespace

const QVector<HotKeyPresser::Combination> &HotKeyPresser::combinations()
{
    static const QVector<Combination> all = {
        {QStringLiteral("Ctrl+1"), false, 1},       {QStringLiteral("Ctrl+2"), false, 2},
        {QStringLiteral("Ctrl+3"), false, 3},       {QStringLiteral("Ctrl+Shift+1"), true, 1},
        {QStringLiteral("Ctrl+Shift+2"), true, 2}, {QStringLiteral("Ctrl+Shift+3"), true, 3},
    };
    return all;
}

HotKeyPresser::HotKeyPresser(XDesktop &desktop)
    : desktop(desktop)
    , control(desktop.keycode(kKeysymControlL))
    , shift(desktop.keycode(kKeysymShiftL))
{
    for (int digit = 0; digit < 10; ++digit)
        digits[digit] = desktop.keycode(kKeysym0 + digit);
    desktop.watchClipboard();
}

std::optional<double> HotKeyPresser::press(const Combination &combination, int timeoutMs)
{
    // The modifiers go down first and are handled before the clock starts:
    // the time counts from the key that completes the combination.
    desktop.keyDown(control);
    if (combination.shift)
        desktop.keyDown(shift);
    desktop.sync();
    desktop.discardEvents();

    const BenchClock::time_point pressed = BenchClock::now();
    desktop.keyDown(digits[combination.digit]);
    desktop.flush();
    const std::optional<BenchClock::time_point> changed =
        desktop.waitForClipboardOwnerChange(pressed + std::chrono::milliseconds(timeoutMs));

    desktop.keyUp(digits[combination.digit]);
    if (combination.shift)
        desktop.keyUp(shift);
    desktop.keyUp(control);
    desktop.sync();
    if (!changed)
        return std::nullopt;
    return std::chrono::duration<double, std::milli>(*changed - pressed).count();
}
