// SPDX-License-Identifier: MIT
// The order of a screencopy frame's events.
#include "screencopysteps.h"

namespace desktop {

ScreencopySteps::Verdict ScreencopySteps::take(Event event)
{
    // No event leads out of Ended, so late events are ignored rather than refused.
    if (m_step == Step::Ended)
        return Verdict::Ignore;
    bool inOrder = false;
    switch (event) {
    case Event::Buffer:
        inOrder = m_step == Step::Listing;
        // Before version 3 a single buffer event closes the list, and a second one is refused.
        // Later versions stay at Listing until buffer_done.
        if (inOrder && !m_listsBufferTypes)
            m_step = Step::Listed;
        break;
    case Event::BufferDone:
        inOrder = m_step == Step::Listing && m_listsBufferTypes;
        if (inOrder)
            m_step = Step::Listed;
        break;
    case Event::Flags:
        // A bit that ready reads: harmless before the copy too.
        inOrder = true;
        break;
    case Event::Ready:
        inOrder = m_step == Step::Copying;
        if (inOrder)
            m_step = Step::Ended;
        break;
    case Event::Failed:
        // Valid at any step, before the copy was asked for as well.
        m_step = Step::Ended;
        return Verdict::Take;
    }
    if (!inOrder) {
        m_step = Step::Ended;
        return Verdict::Refuse;
    }
    return Verdict::Take;
}

void ScreencopySteps::copyAsked()
{
    // The only way to Copying, and so to an accepted ready; a capture that has ended stays ended.
    if (m_step == Step::Listed)
        m_step = Step::Copying;
}

} // namespace desktop
