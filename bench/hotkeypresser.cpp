// SPDX-License-Identifier: MIT
#include "hotkeypresser.h"

HotKeyPresser::HotKeyPresser(XDesktop &desktop)
    : input(desktop.input())
    , clipboard(desktop.clipboard())
{
}

std::optional<double> HotKeyPresser::press(const HotKeyCombination &combination, int timeoutMs)
{
    // The modifiers go down first and are handled before the clock starts:
    // the time counts from the key that completes the combination.
    input.keyDown(input.control());
    if (combination.shift)
        input.keyDown(input.shift());
    input.sync();
    const int changesBefore = clipboard.changes();

    const BenchClock::time_point pressed = BenchClock::now();
    input.keyDown(input.digit(combination.digit));
    input.flush();
    const std::optional<BenchClock::time_point> changed =
        clipboard.waitForChange(changesBefore, pressed + std::chrono::milliseconds(timeoutMs));

    input.keyUp(input.digit(combination.digit));
    if (combination.shift)
        input.keyUp(input.shift());
    input.keyUp(input.control());
    input.sync();
    if (!changed)
        return std::nullopt;
    return std::chrono::duration<double, std::milli>(*changed - pressed).count();
}
