// SPDX-License-Identifier: MIT
// A held key's repeats, by a timer.
#include "keyrepeat.h"

#include <utility>

namespace desktop {

KeyRepeat::KeyRepeat(std::function<void()> repeat)
    : m_repeat(std::move(repeat))
{
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
        // After the delay, the rate.
        if (m_timer.interval() != m_intervalMs)
            m_timer.setInterval(m_intervalMs);
        m_repeat();
    });
}

void KeyRepeat::start(std::uint32_t key, std::optional<WaylandSeat::RepeatTiming> timing)
{
    stop();
    if (!timing)
        return;
    m_key = key;
    m_intervalMs = timing->intervalMs;
    m_timer.start(timing->delayMs);
}

void KeyRepeat::release(std::uint32_t key)
{
    if (key == m_key)
        stop();
}

void KeyRepeat::stop()
{
    m_timer.stop();
}

} // namespace desktop
