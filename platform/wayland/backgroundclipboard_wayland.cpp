// SPDX-License-Identifier: MIT
// The connection that BackgroundClipboard keeps to the compositor, and the
// choice of the way it sets the clipboard through.
#include "desktopservices.h"

#include "clipboardway.h"
#include "waylandevents.h"

#include <cerrno>
#include <sys/epoll.h>
#include <unistd.h>

namespace desktop {

const char *const kTextTypes[5] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT", "STRING"};

ClipboardWay::~ClipboardWay()
{
    if (confirmation)
        wl_callback_destroy(confirmation);
}

void ClipboardWay::confirmOnceHandled(Done done)
{
    if (confirmation)
        wl_callback_destroy(confirmation);
    confirmation = wl_display_sync(display);
    wl_callback_add_listener(confirmation, &handledListener, this);
    confirmed = std::move(done);
    announced = false;
    kept = true;
}

void ClipboardWay::handled(void *data, wl_callback *callback, std::uint32_t)
{
    auto *way = static_cast<ClipboardWay *>(data);
    wl_callback_destroy(callback);
    way->confirmation = nullptr;
    Done done = std::move(way->confirmed);
    way->confirmed = nullptr;
    if (done)
        done(way->announced && way->kept);
}

const wl_callback_listener ClipboardWay::handledListener = {&ClipboardWay::handled};

namespace {

void addGlobal(void *data, wl_registry *, std::uint32_t name, const char *interface, std::uint32_t version)
{
    static_cast<WaylandGlobals *>(data)->emplace(interface, WaylandGlobal{name, version});
}
void removeGlobal(void *, wl_registry *, std::uint32_t) {}
const wl_registry_listener registryListener = {&addGlobal, &removeGlobal};

bool watch(int epoll, int fd)
{
    epoll_event readable = {};
    readable.events = EPOLLIN;
    readable.data.fd = fd;
    return epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &readable) == 0;
}

} // namespace

struct BackgroundClipboard::Private {
    wl_display *display = nullptr;
    wl_registry *registry = nullptr;
    WaylandGlobals globals;
    // Before the way, which hands it the requests for the text.
    TextTransfers transfers;
    std::unique_ptr<ClipboardWay> way;
    // The connection, the way's timer and the transfers together, for one
    // event loop watch.
    int events = -1;
    bool broken = false;

    ~Private()
    {
        way.reset();
        if (events >= 0)
            ::close(events);
        if (registry)
            wl_registry_destroy(registry);
        if (display)
            wl_display_disconnect(display);
    }

    bool usable() const { return way && !broken && wl_display_get_error(display) == 0 && way->usable(); }


    bool flush() { return wl_display_flush(display) >= 0 || errno == EAGAIN; }
};

BackgroundClipboard::BackgroundClipboard()
    : d(std::make_unique<Private>())
{
    d->display = wl_display_connect(nullptr);
    if (!d->display)
        return;
    d->registry = wl_display_get_registry(d->display);
    wl_registry_add_listener(d->registry, &registryListener, &d->globals);
    if (wl_display_roundtrip(d->display) >= 0) {
        // Data-control sets the clipboard without a window; the momentary
        // focus is for compositors without it.
        d->way = openDataControlWay(d->display, d->registry, d->globals, d->transfers);
        if (!d->way)
            d->way = openMomentaryFocusWay(d->display, d->registry, d->globals, d->transfers);
    }
    d->events = epoll_create1(EPOLL_CLOEXEC);
    // The first answers (the seat's keyboard, the devices) before any copy.
    if (!d->way || wl_display_roundtrip(d->display) < 0 || d->events < 0 || !d->usable()
        || !d->transfers.isOpen() || !watch(d->events, wl_display_get_fd(d->display))
        || !watch(d->events, d->transfers.eventFd())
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
    return d->flush();
}

void BackgroundClipboard::setTransferDropped(TransferDropped dropped)
{
    d->transfers.setDropped(std::move(dropped));
}

int BackgroundClipboard::eventFd() const
{
    return d->events;
}

bool BackgroundClipboard::dispatch()
{
    if (!d->display)
        return false;
    // The descriptor may have woken for the way's timer alone.
    if (!readPendingEvents(d->display)) {
        d->broken = true;
        return false;
    }
    d->way->dispatchTimer();
    d->transfers.dispatch();
    if (!d->flush())
        d->broken = true;
    return d->usable();
}

} // namespace desktop
