// SPDX-License-Identifier: MIT
// The pick's pointer and keyboard, from the seat's events.
#include "pickseat.h"

#include "pickkeys.h"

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

// As in a text field: a key that repeats ends the repeat of the one before,
// a modifier (Shift) does not, and the step follows Shift as it is at each
// repeat.
void PickSeat::keyPressed(std::uint32_t key, std::uint32_t keysym)
{
    if (m_seat.keyRepeats(key)) {
        m_repeat.stop();
        if (isArrowKey(pickKeyOf(keysym))) {
            m_repeatedKeysym = keysym;
            m_repeat.start(key, m_seat.repeatTiming());
        }
    }
    m_listener.keyPressed(keysym, m_seat.isShiftDown());
}

} // namespace desktop
