// SPDX-License-Identifier: MIT
// The connection, its registry and its event reading.
#include "waylandconnection.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>

#include <poll.h>

// Keeps one compositor connection and the list of globals it announces. open connects, and its
// roundtrip fills the list through addGlobal; find and bindProxy then work from that list. After
// watch, the socket notifier drives readable, which dispatches events, runs the caller's callbacks
// and flushes their requests. Failures of these steps gather in m_broken, which is never cleared,
// so a broken connection stays broken.
Q_LOGGING_CATEGORY(lcWaylandClient, "huesnap.wayland")

namespace desktop {

const wl_registry_listener WaylandConnection::registryListener = {&WaylandConnection::addGlobal,
                                                                  &WaylandConnection::removeGlobal};

WaylandConnection::WaylandConnection() = default;

WaylandConnection::~WaylandConnection()
{
    // The notifier watches the display's descriptor, which disconnecting closes, so it goes first.
    m_notifier.reset();
    if (m_registry)
        wl_registry_destroy(m_registry);
    if (m_display)
        wl_display_disconnect(m_display);
}

bool WaylandConnection::open(const QList<QByteArray> &hidden)
{
    m_hidden = hidden;
    m_display = wl_display_connect(nullptr);
    if (!m_display)
        return false;
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &registryListener, this);
    // The globals arrive during this wait, so the hidden names and the listener must be in place
    // by now.
    return roundtrip();
}

bool WaylandConnection::isUsable() const
{
    return m_display && !m_broken && wl_display_get_error(m_display) == 0;
}

bool WaylandConnection::roundtrip()
{
    if (!m_display || wl_display_roundtrip(m_display) < 0)
        m_broken = true;
    return !m_broken;
}

const WaylandConnection::Global *WaylandConnection::find(const wl_interface &interface) const
{
    return find(std::string_view(interface.name));
}

const WaylandConnection::Global *WaylandConnection::find(std::string_view interfaceName) const
{
    const auto found = std::find_if(m_globals.begin(), m_globals.end(), [interfaceName](const Global &global) {
        return global.interface == interfaceName;
    });
    // The pointer leads into m_globals, so it may dangle once a global is added or removed.
    return found == m_globals.end() ? nullptr : &*found;
}

void *WaylandConnection::bindProxy(const Global &global, const wl_interface &interface, std::uint32_t minVersion,
                                   std::uint32_t maxVersion, std::uint32_t *bound)
{
    if (global.version < minVersion) {
        qCWarning(lcWaylandClient, "The compositor offers %s at version %u only; Huesnap needs version %u",
                  interface.name, global.version, minVersion);
        return nullptr;
    }
    // With a maxVersion of 5, a global at version 7 is bound at 5 and one at version 3 at 3.
    const std::uint32_t version = std::min(global.version, maxVersion);
    if (bound)
        *bound = version;
    return wl_registry_bind(m_registry, global.name, &interface, version);
}

bool WaylandConnection::flush()
{
    if (!m_display || (wl_display_flush(m_display) < 0 && errno != EAGAIN))
        m_broken = true;
    return !m_broken;
}

bool WaylandConnection::dispatchPending()
{
    if (!m_display || m_broken)
        return false;
    // Preparing to read fails while events are still queued, so these are dispatched until it
    // succeeds. From then on the read must be either carried out or cancelled.
    while (wl_display_prepare_read(m_display) != 0) {
        if (wl_display_dispatch_pending(m_display) < 0) {
            m_broken = true;
            return false;
        }
    }
    pollfd connection = {wl_display_get_fd(m_display), POLLIN, 0};
    // The timeout of 0 makes this a mere look at the socket. A hangup counts as ready too, and the
    // read then reports the break.
    if (::poll(&connection, 1, 0) > 0) {
        if (wl_display_read_events(m_display) < 0) {
            m_broken = true;
            return false;
        }
    } else {
        wl_display_cancel_read(m_display);
    }
    // Reading only queues the events; their handlers run here.
    if (wl_display_dispatch_pending(m_display) < 0)
        m_broken = true;
    return !m_broken;
}

void WaylandConnection::watch(std::function<void()> handled, std::function<void()> lost)
{
    m_handled = std::move(handled);
    m_lost = std::move(lost);
    // Needs an open display, since its descriptor is taken here.
    m_notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { readable(); });
}

void WaylandConnection::readable()
{
    if (!dispatchPending()) {
        // A broken socket can stay readable, and the notifier would then fire again and again.
        m_notifier->setEnabled(false);
        if (m_lost)
            m_lost();
    }
    // Runs after a break as well, following m_lost.
    if (m_handled)
        m_handled();
    if (!m_broken)
        flush();
}

void WaylandConnection::addGlobal(void *data, wl_registry *, std::uint32_t name, const char *interface,
                                  std::uint32_t version)
{
    auto *self = static_cast<WaylandConnection *>(data);
    // A hidden global never enters the list, so find cannot return it and the listener does not
    // hear of it.
    if (self->m_hidden.contains(QByteArray(interface)))
        return;
    // Versions start at 1: such a global cannot be bound, and its users
    // take it as missing.
    if (version == 0) {
        qCWarning(lcWaylandClient, "The compositor announced %s at version 0: not used", interface);
        return;
    }
    self->m_globals.push_back(Global{name, interface, version});
    // The reference is to the list's own element, good only until the list changes.
    if (self->m_listener)
        self->m_listener->globalAdded(self->m_globals.back());
}

void WaylandConnection::removeGlobal(void *data, wl_registry *, std::uint32_t name)
{
    auto *self = static_cast<WaylandConnection *>(data);
    const auto named = [name](const Global &global) { return global.name == name; };
    // Globals left out by addGlobal end here, so the listener is told only of removals of listed
    // ones.
    if (std::none_of(self->m_globals.begin(), self->m_globals.end(), named))
        return;
    // Told while the global is still listed, so that its users let go of it first.
    if (self->m_listener)
        self->m_listener->globalRemoved(name);
    self->m_globals.erase(std::remove_if(self->m_globals.begin(), self->m_globals.end(), named),
                          self->m_globals.end());
}

} // namespace desktop
