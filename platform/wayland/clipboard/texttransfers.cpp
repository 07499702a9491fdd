// SPDX-License-Identifier: MIT
// Writing the clipboard's text to the pipes of the programs that asked for
// it, without blocking and without SIGPIPE.
#include "texttransfers.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace desktop {

namespace {

// Requests waiting at once; each holds a descriptor, and a program that keeps
// asking without reading must not take them all.
constexpr std::size_t kMostWaiting = 16;

constexpr auto kStall = std::chrono::milliseconds(kClipboardReaderStallMs);

// write() to a pipe whose reader may have gone, without SIGPIPE ending the
// program and without changing its disposition for the whole process (other
// code, Qt's among it, may rely on it): send() has MSG_NOSIGNAL, a pipe has
// nothing like it. SIGPIPE is blocked on this thread for the call, and the
// one that the call raised, which the kernel sends to the writing thread, is
// taken off its pending signals before the mask is restored. One that was
// pending before is not ours and stays (a second one would merge with it).
ssize_t writeWithoutSigpipe(int fd, const char *data, std::size_t size)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previousMask;
    if (pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask) != 0)
        return -1;
    sigset_t pending;
    sigemptyset(&pending);
    const bool pendingBefore = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    ssize_t written;
    do {
        written = ::write(fd, data, size);
    } while (written < 0 && errno == EINTR);
    const int error = errno;
    if (written < 0 && error == EPIPE && !pendingBefore) {
        const timespec now = {0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    errno = error;
    return written;
}

} // namespace

TextTransfers::TextTransfers()
    : events(epoll_create1(EPOLL_CLOEXEC))
    , timer(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC))
{
    if (events < 0 || timer < 0)
        return;
    epoll_event readable = {};
    readable.events = EPOLLIN;
    readable.data.fd = timer;
    if (epoll_ctl(events, EPOLL_CTL_ADD, timer, &readable) != 0) {
        ::close(timer);
        timer = -1;
    }
}

TextTransfers::~TextTransfers()
{
    // The program ends: the readers get what they had and then the end of
    // the text.
    for (const Transfer &transfer : waiting)
        ::close(transfer.fd);
    if (timer >= 0)
        ::close(timer);
    if (events >= 0)
        ::close(events);
}

bool TextTransfers::isOpen() const
{
    return events >= 0 && timer >= 0;
}

int TextTransfers::eventFd() const
{
    return events;
}

void TextTransfers::setDropped(BackgroundClipboard::TransferDropped report)
{
    dropped = std::move(report);
}

void TextTransfers::send(std::shared_ptr<const std::string> text, int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    if (!text || !isOpen() || flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        ::close(fd);
        return;
    }
    if (waiting.size() >= kMostWaiting)
        end(waiting.begin(), BackgroundClipboard::Dropped::Crowded);
    waiting.push_back(Transfer{fd, std::move(text), 0, Clock::now() + kStall});
    const auto transfer = std::prev(waiting.end());
    if (!pushOn(transfer))
        return;
    epoll_event writable = {};
    writable.events = EPOLLOUT;
    writable.data.fd = fd;
    if (epoll_ctl(events, EPOLL_CTL_ADD, fd, &writable) != 0) {
        end(transfer, BackgroundClipboard::Dropped::ReaderGone);
        return;
    }
    armTimer();
}

void TextTransfers::dispatch()
{
    // Clears the timer's wake-up, if it was one; every deadline is looked at
    // below, whatever the wake-up was for.
    std::uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t cleared = ::read(timer, &expirations, sizeof expirations);
    const Clock::time_point now = Clock::now();
    for (auto transfer = waiting.begin(); transfer != waiting.end();) {
        const auto next = std::next(transfer);
        if (pushOn(transfer) && transfer->deadline <= now)
            end(transfer, BackgroundClipboard::Dropped::Stalled);
        transfer = next;
    }
    armTimer();
}

bool TextTransfers::pushOn(std::list<Transfer>::iterator transfer)
{
    const std::string &text = *transfer->text;
    while (transfer->sent < text.size()) {
        const ssize_t written =
            writeWithoutSigpipe(transfer->fd, text.data() + transfer->sent, text.size() - transfer->sent);
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (written <= 0) {
            end(transfer, BackgroundClipboard::Dropped::ReaderGone);
            return false;
        }
        transfer->sent += std::size_t(written);
        // A reader that takes the text slowly is no stalled one.
        transfer->deadline = Clock::now() + kStall;
    }
    end(transfer, std::nullopt);
    return false;
}

void TextTransfers::end(std::list<Transfer>::iterator transfer, std::optional<BackgroundClipboard::Dropped> why)
{
    // Out of the set first: the set follows the open pipe, which a copy of
    // the descriptor elsewhere would keep in it after the close.
    epoll_ctl(events, EPOLL_CTL_DEL, transfer->fd, nullptr);
    ::close(transfer->fd);
    const std::size_t sent = transfer->sent;
    const std::size_t size = transfer->text->size();
    waiting.erase(transfer);
    if (why && dropped)
        dropped(*why, sent, size);
}

void TextTransfers::armTimer()
{
    itimerspec wait = {};
    if (!waiting.empty()) {
        const Clock::time_point earliest =
            std::min_element(waiting.begin(), waiting.end(), [](const Transfer &a, const Transfer &b) {
                return a.deadline < b.deadline;
            })->deadline;
        // Never zero, which would disarm it.
        const auto left = std::max<Clock::duration>(earliest - Clock::now(), std::chrono::nanoseconds(1));
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        wait.it_value.tv_sec = time_t(seconds.count());
        wait.it_value.tv_nsec = long(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count());
    }
    timerfd_settime(timer, 0, &wait, nullptr);
}

} // namespace desktop
