// SPDX-License-Identifier: MIT
// A connection to the compositor of WAYLAND_DISPLAY: the globals its registry
// announces, bound by interface name and version, and its events read and
// dispatched from the event loop without waiting on the compositor.
#pragma once

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>

#include <wayland-client.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QSocketNotifier;

Q_DECLARE_LOGGING_CATEGORY(lcWaylandClient)

namespace desktop {

class WaylandConnection
{
public:
    // A global as the compositor announced it.
    struct Global {
        std::uint32_t name = 0;
        std::string interface;
        std::uint32_t version = 0;
    };

    // Told of the globals that come and go once the connection is open,
    // from inside the compositor's events.
    class Listener
    {
    public:
        virtual void globalAdded(const Global &global) = 0;
        virtual void globalRemoved(std::uint32_t name) = 0;

    protected:
        ~Listener() = default;
    };

    WaylandConnection();
    // Whatever was bound on it must be destroyed before.
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection &) = delete;
    WaylandConnection &operator=(const WaylandConnection &) = delete;

    // Connects and learns the globals announced so far, leaving out those of
    // the interfaces named in hidden. False when no compositor answers.
    bool open(const QList<QByteArray> &hidden = {});
    // Told of later globals from now on; nullptr for none.
    void setListener(Listener *listener) { m_listener = listener; }

    wl_display *display() const { return m_display; }
    // Open, and neither the connection nor the protocol has broken.
    bool isUsable() const;

    // Waits until the compositor has handled every request sent so far and
    // its answers are dispatched. Blocks: for setting up only.
    bool roundtrip();

    // In the order announced.
    const std::vector<Global> &globals() const { return m_globals; }
    // The first global of the interface, or nullptr; none is of version 0.
    const Global *find(const wl_interface &interface) const;
    // The same by the interface's name, for a protocol whose code this
    // client does not carry.
    const Global *find(std::string_view interfaceName) const;

    // Binds the global at the lower of its version and maxVersion, which
    // goes to bound. nullptr, and a line in the log, when it is offered
    // below minVersion; nullptr when the compositor has none.
    template <typename Proxy>
    Proxy *bind(const Global &global, const wl_interface &interface, std::uint32_t minVersion,
                std::uint32_t maxVersion, std::uint32_t *bound = nullptr)
    {
        return static_cast<Proxy *>(bindProxy(global, interface, minVersion, maxVersion, bound));
    }
    // The first global of the interface, as above.
    template <typename Proxy>
    Proxy *bind(const wl_interface &interface, std::uint32_t minVersion, std::uint32_t maxVersion,
                std::uint32_t *bound = nullptr)
    {
        const Global *global = find(interface);
        return global ? bind<Proxy>(*global, interface, minVersion, maxVersion, bound) : nullptr;
    }

    // Sends the requests made so far; false once the connection has broken.
    // A full socket is no break: the rest goes with a later flush.
    bool flush();
    // Reads and dispatches what the compositor sent, without waiting for
    // more: the caller may have woken for something else. False once the
    // connection has broken.
    bool dispatchPending();

    // Serves the connection from the event loop of the calling thread: each
    // time the compositor has sent something it is dispatched, handled is
    // called, and the requests made are sent. When the connection breaks,
    // lost is called first, once, and the watch ends.
    void watch(std::function<void()> handled, std::function<void()> lost);

private:
    void *bindProxy(const Global &global, const wl_interface &interface, std::uint32_t minVersion,
                    std::uint32_t maxVersion, std::uint32_t *bound);
    void readable();

    static void addGlobal(void *data, wl_registry *, std::uint32_t name, const char *interface,
                          std::uint32_t version);
    static void removeGlobal(void *data, wl_registry *, std::uint32_t name);
    static const wl_registry_listener registryListener;

    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    std::vector<Global> m_globals;
    QList<QByteArray> m_hidden;
    Listener *m_listener = nullptr;
    bool m_broken = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_handled;
    std::function<void()> m_lost;
};

} // namespace desktop
