// SPDX-License-Identifier: MIT
#include "desktopservices.h"

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace desktop {

namespace {

// What text readers ask for: the UTF-8 types first, then the X11 names that
// XWayland programs use.
const char *const kTextTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT", "STRING"};

// The versions this client speaks; later ones add nothing it needs.
constexpr std::uint32_t kSeatVersion = 1;
constexpr std::uint32_t kDataControlVersion = 1;

void writeAll(int fd, const std::string &text)
{
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the reader went away; nothing more to do for it
        written += std::size_t(n);
    }
}

} // namespace

struct BackgroundClipboard::Private {
    wl_display *display = nullptr;
    wl_registry *registry = nullptr;
    wl_seat *seat = nullptr;
    zwlr_data_control_manager_v1 *manager = nullptr;
    zwlr_data_control_device_v1 *device = nullptr;
    zwlr_data_control_source_v1 *source = nullptr;
    std::string text;
    bool broken = false;

    static const wl_registry_listener registryListener;
    static const zwlr_data_control_device_v1_listener deviceListener;
    static const zwlr_data_control_source_v1_listener sourceListener;

    ~Private()
    {
        if (source)
            zwlr_data_control_source_v1_destroy(source);
        if (device)
            zwlr_data_control_device_v1_destroy(device);
        if (manager)
            zwlr_data_control_manager_v1_destroy(manager);
        if (seat)
            wl_seat_destroy(seat);
        if (registry)
            wl_registry_destroy(registry);
        if (display)
            wl_display_disconnect(display);
    }

    bool usable() const { return display && device && !broken && wl_display_get_error(display) == 0; }

    static void global(void *data, wl_registry *registry, std::uint32_t name, const char *interface,
                       std::uint32_t)
    {
        auto *d = static_cast<Private *>(data);
        if (!d->seat && std::strcmp(interface, wl_seat_interface.name) == 0)
            d->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, kSeatVersion));
        else if (!d->manager && std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
            d->manager = static_cast<zwlr_data_control_manager_v1 *>(
                wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, kDataControlVersion));
    }
    static void globalRemove(void *, wl_registry *, std::uint32_t) {}

    // Other programs' selections are announced as offers; none is read here.
    static void dataOffer(void *, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *) {}
    static void selection(void *, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer)
    {
        if (offer)
            zwlr_data_control_offer_v1_destroy(offer);
    }
    // The seat went away: this device will not set the clipboard again.
    static void finished(void *data, zwlr_data_control_device_v1 *)
    {
        static_cast<Private *>(data)->broken = true;
    }

    static void send(void *data, zwlr_data_control_source_v1 *, const char *, std::int32_t fd)
    {
        writeAll(fd, static_cast<Private *>(data)->text);
        ::close(fd);
    }
    static void cancelled(void *data, zwlr_data_control_source_v1 *source)
    {
        auto *d = static_cast<Private *>(data);
        if (d->source == source)
            d->source = nullptr;
        zwlr_data_control_source_v1_destroy(source);
    }
};

const wl_registry_listener BackgroundClipboard::Private::registryListener = {&Private::global, &Private::globalRemove};
// The primary selection's event comes from version 2 only.
const zwlr_data_control_device_v1_listener BackgroundClipboard::Private::deviceListener = {
    &Private::dataOffer, &Private::selection, &Private::finished, nullptr};
const zwlr_data_control_source_v1_listener BackgroundClipboard::Private::sourceListener = {&Private::send,
                                                                                           &Private::cancelled};

BackgroundClipboard::BackgroundClipboard()
    : d(std::make_unique<Private>())
{
    d->display = wl_display_connect(nullptr);
    if (!d->display)
        return;
    d->registry = wl_display_get_registry(d->display);
    wl_registry_add_listener(d->registry, &Private::registryListener, d.get());
    if (wl_display_roundtrip(d->display) < 0 || !d->seat || !d->manager) {
        // No data-control here: keep no idle connection.
        d = std::make_unique<Private>();
        return;
    }
    d->device = zwlr_data_control_manager_v1_get_data_device(d->manager, d->seat);
    zwlr_data_control_device_v1_add_listener(d->device, &Private::deviceListener, d.get());
    if (wl_display_roundtrip(d->display) < 0) {
        d->broken = true;
        return;
    }
    // A reader that closes its end early must not end this program.
    std::signal(SIGPIPE, SIG_IGN);
}

BackgroundClipboard::~BackgroundClipboard() = default;

bool BackgroundClipboard::isAvailable() const
{
    return d->usable();
}

bool BackgroundClipboard::setText(const std::string &utf8Text)
{
    if (!d->usable())
        return false;
    d->text = utf8Text;
    zwlr_data_control_source_v1 *source = zwlr_data_control_manager_v1_create_data_source(d->manager);
    zwlr_data_control_source_v1_add_listener(source, &Private::sourceListener, d.get());
    for (const char *type : kTextTypes)
        zwlr_data_control_source_v1_offer(source, type);
    zwlr_data_control_device_v1_set_selection(d->device, source);
    // The compositor cancels the previous source, which is destroyed then.
    d->source = source;
    return wl_display_flush(d->display) >= 0 || errno == EAGAIN;
}

int BackgroundClipboard::eventFd() const
{
    return d->display ? wl_display_get_fd(d->display) : -1;
}

bool BackgroundClipboard::dispatch()
{
    if (!d->display)
        return false;
    if (wl_display_dispatch(d->display) < 0) {
        d->broken = true;
        return false;
    }
    wl_display_flush(d->display);
    return d->usable();
}

} // namespace desktop
