// SPDX-License-Identifier: MIT
// The pick's pointer and keyboard, from the seat's events.
#include "pickseat.h"

namespace desktop {

void PickSeat::pointerEntered(wl_surface *surface, double x, double y)
{
    m_listener.pointerEntered(surface, x, y);
}

void PickSeat::pointerLeft()
{
    m_listener.pointerLeft();
}

void PickSeat::pointerMoved(double x, double y)
{
    m_listener.pointerMoved(x, y);
}

void PickSeat::pointerGone()
{
    m_listener.pointerGone();
}

void PickSeat::buttonPressed(std::uint32_t button)
{
    m_listener.buttonPressed(button);
}

void PickSeat::keyPressed(std::uint32_t keysym)
{
    m_listener.keyPressed(keysym, m_seat.isShiftDown());
}

} // namespace desktop
