// SPDX-License-Identifier: MIT
// A held key's repeats during a pick: the first after the compositor's
// delay, then at its rate, until the key is let go or the repeat stopped.
#pragma once

#include "wayland/client/waylandseat.h"

#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>

namespace desktop {

class KeyRepeat
{
public:
    // repeat is called for each repeat, from the event loop.
    explicit KeyRepeat(std::function<void()> repeat);
    KeyRepeat(const KeyRepeat &) = delete;
    KeyRepeat &operator=(const KeyRepeat &) = delete;

    // Repeats the key (its code) just pressed, with that timing (none:
    // not at all), in place of the key repeated before.
    void start(std::uint32_t key, std::optional<WaylandSeat::RepeatTiming> timing);
    // The key (its code) let go: its repeats end; another key's go on.
    void release(std::uint32_t key);
    void stop();
    bool isRepeating() const { return m_timer.isActive(); }

private:
    std::function<void()> m_repeat;
    QTimer m_timer;
    std::uint32_t m_key = 0;
    int m_intervalMs = 0;
};

} // namespace desktop
