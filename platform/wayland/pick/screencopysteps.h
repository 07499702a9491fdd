// SPDX-License-Identifier: MIT
// The order of a screencopy frame's events, which the compositor may break.
#pragma once

#include <cstdint>

namespace desktop {

// Where a screencopy frame is in the protocol's order: the compositor lists
// the buffer types it offers (from version 3 closed by buffer_done), the
// client asks for the copy, and the compositor answers with the flags and
// ready, or with failed at any time. An event out of that order is refused:
// the capture then fails and reads nothing, for a ready before the copy was
// asked for has no buffer behind it, and a buffer type that comes after it
// would change the size of the buffer already handed over.
class ScreencopySteps
{
public:
    enum class Event { Buffer, BufferDone, Flags, Ready, Failed };
    enum class Verdict {
        // In order: handle it.
        Take,
        // Out of order: the capture fails.
        Refuse,
        // The capture has ended: nothing to do.
        Ignore,
    };

    // managerVersion: the screencopy manager's bound version, from which on
    // buffer_done closes the list of buffer types.
    explicit ScreencopySteps(std::uint32_t managerVersion = 0)
        : m_listsBufferTypes(managerVersion >= kWithBufferDone)
    {
    }

    // Where the frame goes on with the event; a refused one ends it.
    Verdict take(Event event);
    // The copy was asked for (after the list of buffer types).
    void copyAsked();
    // The capture ended, failed or captured: later events are ignored.
    void end() { m_step = Step::Ended; }

    // Whether the buffer types are complete and the copy is to be asked for
    // now: at buffer_done, or (before version 3) at the one buffer event.
    bool wantsCopy() const { return m_step == Step::Listed; }

private:
    static constexpr std::uint32_t kWithBufferDone = 3;
    enum class Step { Listing, Listed, Copying, Ended };

    bool m_listsBufferTypes;
    Step m_step = Step::Listing;
};

} // namespace desktop
