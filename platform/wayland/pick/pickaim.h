// SPDX-License-Identifier: MIT
// Where a pick of Huesnap's own stands over its outputs: the physical pixel
// under the pointer (or where it was last on an overlay, once it left them
// or the seat lost it), or the one the arrow keys moved it to since the
// pointer last moved.
#pragma once

#include "desktopservices.h"
#include "pickedoutput.h"
#include "pickkeys.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace desktop {

class PickAim
{
public:
    using Outputs = std::vector<std::unique_ptr<PickedOutput>>;

    // Over the outputs of the pick, which outlive it.
    explicit PickAim(const Outputs &picked)
        : m_picked(picked)
    {
    }

    // The pointer came onto an output's overlay (nullptr: onto none) at
    // (x, y), in the logical pixels of its surface; it leads again.
    void pointerEntered(PickedOutput *output, double x, double y);
    // The pointer moved there; true where it had left the lead to the keys.
    bool pointerMoved(double x, double y);
    // The pointer left the overlays, or the seat has none any more (a
    // tablet's pen, a touch or a remote desktop's pointer gone): the pick
    // stays where it stood, for the keys to go on from.
    void pointerLeft() { m_onOverlay = false; }
    // The output whose overlay the pointer is on; nullptr while it is on none.
    PickedOutput *underPointer() const { return m_onOverlay ? m_last : nullptr; }

    // The pixel the pick stands on, where its output shows its capture.
    std::optional<PickSpot> spot() const;
    // The same in the physical pixels of the whole layout (the captures'
    // origins), and its captured colour.
    std::optional<Point> position() const;
    std::optional<Rgb> colour() const;
    // Moves the pick as an arrow key does; false for a key that moves nothing.
    bool step(PickKey key, bool shiftDown);
    // How far the pointer's image is shifted from the pointer, in logical
    // pixels, so that it shows where the keys moved the pick.
    Point cursorOffset() const;

    void reset();

private:
    std::size_t indexOf(const PickedOutput *output) const;

    const Outputs &m_picked;
    // The output the pointer was on last, and where on its surface.
    PickedOutput *m_last = nullptr;
    double m_x = 0;
    double m_y = 0;
    bool m_onOverlay = false;
    // Where the arrow keys moved the pick, until the pointer moves again.
    std::optional<PickSpot> m_keyed;
};

} // namespace desktop
