// SPDX-License-Identifier: MIT
#pragma once

#include "desktopservices.h"

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <optional>
#include <string>

namespace desktop {

// The clipboard's text on its way to the programs that asked for it, one
// pipe each. A pipe takes what it can without blocking and the rest when it
// has room again; a reader that takes nothing for kClipboardReaderStallMs,
// or that closed its end, is given up. So a program that asks and never
// reads holds up nobody, and a reader that went away ends no one (SIGPIPE).
class TextTransfers
{
public:
    TextTransfers();
    ~TextTransfers();
    TextTransfers(const TextTransfers &) = delete;
    TextTransfers &operator=(const TextTransfers &) = delete;

    // False when the descriptors it waits with could not be made.
    bool isOpen() const;
    // Whether a reader still waits for the rest of its text.
    bool hasTransfers() const { return !waiting.empty(); }

    // Writes text to a reader's descriptor, which it owns from now on and
    // closes once the text is through or the reader is given up.
    void send(std::shared_ptr<const std::string> text, int fd);

    // Readable when a waiting reader has room again or went away, or one
    // has waited too long.
    int eventFd() const;

    // Writes what the waiting readers take now and gives up those that
    // stalled or went away. Never blocks.
    void dispatch();

    void setDropped(BackgroundClipboard::TransferDropped dropped);

private:
    using Clock = std::chrono::steady_clock;
    struct Transfer {
        int fd;
        std::shared_ptr<const std::string> text;
        std::size_t sent;
        Clock::time_point deadline;
    };
    // Writes as much as the pipe takes now, and ends the transfer when the
    // text is through or the reader gone; true while it waits for room.
    bool pushOn(std::list<Transfer>::iterator transfer);
    void end(std::list<Transfer>::iterator transfer, std::optional<BackgroundClipboard::Dropped> why);
    // The timer at the earliest deadline of those waiting; off when none waits.
    void armTimer();

    std::list<Transfer> waiting;
    BackgroundClipboard::TransferDropped dropped;
    // The waiting pipes and the timer, in one descriptor to watch.
    int events = -1;
    int timer = -1;
};

} // namespace desktop
