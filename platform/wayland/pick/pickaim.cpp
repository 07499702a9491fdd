// SPDX-License-Identifier: MIT
// The pick's aim, from the pointer and the arrow keys.
#include "pickaim.h"

#include <algorithm>

namespace desktop {

// Resolves the pick to one pixel of one capture. The pixel the arrow keys chose (m_keyed) wins;
// without one, it is worked out from the pointer's last place on m_last. position(), colour() and
// step() all start from spot(), and a pointer that enters an overlay or moves on one clears
// m_keyed.
void PickAim::pointerEntered(PickedOutput *output, double x, double y)
{
    m_onOverlay = output != nullptr;
    if (!output)
        return;
    m_last = output;
    m_x = x;
    m_y = y;
    m_keyed.reset();
}

bool PickAim::pointerMoved(double x, double y)
{
    if (!m_onOverlay)
        return false;
    m_x = x;
    m_y = y;
    const bool wasKeyed = m_keyed.has_value();
    m_keyed.reset();
    return wasKeyed;
}

std::optional<PickSpot> PickAim::spot() const
{
    std::optional<PickSpot> at = m_keyed;
    if (!at && m_last)
        at = spotAt(stepOutputs(m_picked), indexOf(m_last), m_x, m_y);
    // A spot the keys chose also gives nothing while its output does not show its capture, but
    // m_keyed is kept.
    if (!at || at->output >= m_picked.size() || !m_picked[at->output]->overlay.isCaptureShown())
        return std::nullopt;
    return at;
}

std::optional<Point> PickAim::position() const
{
    const std::optional<PickSpot> at = spot();
    if (!at)
        return std::nullopt;
    const PickedOutput &output = *m_picked[at->output];
    return Point{output.origin.x + at->pixel.x, output.origin.y + at->pixel.y};
}

std::optional<Rgb> PickAim::colour() const
{
    const std::optional<PickSpot> at = spot();
    return at ? m_picked[at->output]->capture.colourAt(at->pixel.x, at->pixel.y) : std::nullopt;
}

bool PickAim::step(PickKey key, bool shiftDown)
{
    // Starting from spot() makes steps add up; a key that moves nothing leaves m_keyed as it was.
    const std::optional<PickSpot> moved = keyedSpot(stepOutputs(m_picked), spot(), key, shiftDown);
    if (!moved)
        return false;
    m_keyed = moved;
    return true;
}

Point PickAim::cursorOffset() const
{
    if (!m_keyed || !m_last)
        return {0, 0};
    return offsetTo(stepOutputs(m_picked), indexOf(m_last), m_x, m_y, *m_keyed);
}

void PickAim::reset()
{
    // m_x and m_y may keep old values, as they are read only while m_last is set.
    m_last = nullptr;
    m_onOverlay = false;
    m_keyed.reset();
}

std::size_t PickAim::indexOf(const PickedOutput *output) const
{
    const auto at =
        std::find_if(m_picked.begin(), m_picked.end(), [output](const auto &each) { return each.get() == output; });
    return std::size_t(at - m_picked.begin());
}

} // namespace desktop
