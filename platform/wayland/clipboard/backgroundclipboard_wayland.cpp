// SPDX-License-Identifier: MIT
// The connection that BackgroundClipboard keeps to the compositor, and the
// choice of the way it sets the clipboard through.
#include "desktopservices.h"

#include "clipboardsetter.h"
#include "wayland/client/waylandconnection.h"

#include <sys/epoll.h>
#include <unistd.h>

namespace desktop {

namespace {

bool watch(int epoll, int fd)
{
    epoll_event readable = {};
    readable.events = EPOLLIN;
    readable.data.fd = fd;
    return epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &readable) == 0;
}

} // namespace

struct BackgroundClipboard::Private {
    // First, so that it goes last.
    WaylandConnection connection;
    // Before the way, which hands it the requests for the text.
    TextTransfers transfers;
    std::unique_ptr<ClipboardSetter> way;
    // The connection, the way's timer and the transfers together, for one
    // event loop watch.
    int events = -1;

    ~Private()
    {
        way.reset();
        if (events >= 0)
            ::close(events);
    }

    bool usable() const { return way && connection.isUsable() && way->usable(); }

    // The transfers under way go on without the connection; its descriptor,
    // readable for good now, and the way's timer leave the watch.
    void connectionLost()
    {
        epoll_ctl(events, EPOLL_CTL_DEL, wl_display_get_fd(connection.display()), nullptr);
        if (way->timerFd() >= 0)
            epoll_ctl(events, EPOLL_CTL_DEL, way->timerFd(), nullptr);
        way.reset();
    }
};

BackgroundClipboard::BackgroundClipboard()
    : d(std::make_unique<Private>())
{
    if (d->connection.open()) {
        // Data-control sets the clipboard without a window; the momentary
        // focus is for compositors without it.
        d->way = openDataControlSetter(d->connection, d->transfers);
        if (!d->way)
            d->way = openFocusWindowSetter(d->connection, d->transfers);
    }
    d->events = epoll_create1(EPOLL_CLOEXEC);
    // The first answers (the seat's keyboard, the devices) before any copy.
    if (!d->way || !d->connection.roundtrip() || d->events < 0 || !d->usable() || !d->transfers.isOpen()
        || !watch(d->events, wl_display_get_fd(d->connection.display())) || !watch(d->events, d->transfers.eventFd())
        || (d->way->timerFd() >= 0 && !watch(d->events, d->way->timerFd()))) {
        // Nothing to set the clipboard with here: keep no idle connection.
        d = std::make_unique<Private>();
        return;
    }
}

BackgroundClipboard::~BackgroundClipboard() = default;

bool BackgroundClipboard::isAvailable() const
{
    return d->usable();
}

bool BackgroundClipboard::setText(const std::string &utf8Text, Done done)
{
    if (!d->usable() || !d->way->setText(utf8Text, std::move(done)))
        return false;
    return d->connection.flush();
}

void BackgroundClipboard::setTransferDropped(TransferDropped dropped)
{
    d->transfers.setDropped(std::move(dropped));
}

int BackgroundClipboard::eventFd() const
{
    return d->events;
}

bool BackgroundClipboard::hasTransfers() const
{
    return d->transfers.hasTransfers();
}

bool BackgroundClipboard::dispatch()
{
    if (d->way && !d->connection.dispatchPending())
        d->connectionLost();
    // The descriptor may have woken for the way's timer alone.
    if (d->way)
        d->way->dispatchTimer();
    d->transfers.dispatch();
    if (d->way)
        d->connection.flush();
    return d->usable();
}

} // namespace desktop
