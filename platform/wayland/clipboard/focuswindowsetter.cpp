// SPDX-License-Identifier: MIT
// The clipboard set through the core protocol, which gives the selection only
// to the client with the keyboard focus: a window of one transparent pixel is
// mapped, the focus it gets lends the serial that sets the selection, and the
// window goes at once, so the focus returns to where it was. The data source
// stays and serves the text until another program takes the clipboard.
#include "clipboardsetter.h"

#include "wayland/client/shmbuffer.h"
#include "wayland/client/waylandconnection.h"
#include "wayland/client/waylandseat.h"

#include "xdg-shell-client-protocol.h"

#include <sys/timerfd.h>
#include <unistd.h>

namespace desktop {

namespace {

// The versions this client speaks: from 3 the keyboard and the data device
// have release requests; later ones add nothing it needs.
constexpr std::uint32_t kCompositorVersion = 1;
constexpr std::uint32_t kShmVersion = 1;
constexpr std::uint32_t kSeatVersion = 3;
constexpr std::uint32_t kDataDeviceVersion = 3;
constexpr std::uint32_t kWmBaseVersion = 1;

// How long a copy waits for the focus before it gives up. A compositor that
// gives it does so within a frame or two; a busy machine may take longer.
constexpr long kFocusWaitMs = 1000;

constexpr int kBytesPerPixel = 4;

class FocusWindowSetter final : public ClipboardSetter, private WaylandSeat::Listener
{
public:
    explicit FocusWindowSetter(WaylandConnection &connection, TextTransfers &transfers)
        : ClipboardSetter(connection.display(), transfers)
        , compositor(connection.bind<wl_compositor>(wl_compositor_interface, 1, kCompositorVersion))
        , shm(connection.bind<wl_shm>(wl_shm_interface, 1, kShmVersion))
        , manager(connection.bind<wl_data_device_manager>(wl_data_device_manager_interface, 1, kDataDeviceVersion))
        , wmBase(connection.bind<xdg_wm_base>(xdg_wm_base_interface, 1, kWmBaseVersion))
        , timer(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC))
    {
        seat.bind(connection, kSeatVersion);
        device = wl_data_device_manager_get_data_device(manager, seat.seat());
        // Of one transparent pixel: fresh shared memory is zero.
        pixel.create(shm, 1, 1, kBytesPerPixel, WL_SHM_FORMAT_ARGB8888, "huesnap-clipboard-window");
        wl_data_device_add_listener(device, &deviceListener, this);
        xdg_wm_base_add_listener(wmBase, &wmBaseListener, this);
    }

    ~FocusWindowSetter() override
    {
        endAttempt();
        if (timer >= 0)
            close(timer);
        if (source)
            wl_data_source_destroy(source);
        pixel.reset();
        seat.releaseInput();
        if (wl_data_device_get_version(device) >= WL_DATA_DEVICE_RELEASE_SINCE_VERSION)
            wl_data_device_release(device);
        else
            wl_data_device_destroy(device);
        xdg_wm_base_destroy(wmBase);
        wl_data_device_manager_destroy(manager);
        seat.reset();
        wl_shm_destroy(shm);
        wl_compositor_destroy(compositor);
    }

    bool setText(const std::string &utf8Text, Done done) override
    {
        // Without a keyboard on the seat no client gets the focus.
        if (!usable() || !seat.hasKeyboard())
            return false;
        pendingText = utf8Text;
        // A copy still waiting is replaced by this one: the focus sets the latest text.
        waitingCopyDone = std::move(done);
        if (!surface)
            startAttempt();
        itimerspec wait = {};
        wait.it_value.tv_sec = kFocusWaitMs / 1000;
        wait.it_value.tv_nsec = kFocusWaitMs % 1000 * 1000000;
        timerfd_settime(timer, 0, &wait, nullptr);
        return true;
    }

    bool usable() const override { return pixel.buffer && timer >= 0; }

    int timerFd() const override { return timer; }

    void dispatchTimer() override
    {
        std::uint64_t expirations = 0;
        if (read(timer, &expirations, sizeof expirations) != sizeof expirations || !surface)
            return;
        // No focus in time: this copy is given up, and the window must not
        // take the focus later, when the user may be typing elsewhere.
        endAttempt();
        Done done = std::move(waitingCopyDone);
        waitingCopyDone = nullptr;
        if (done)
            done(false);
    }

private:
    void startAttempt()
    {
        surface = wl_compositor_create_surface(compositor);
        windowSurface = xdg_wm_base_get_xdg_surface(wmBase, surface);
        xdg_surface_add_listener(windowSurface, &windowSurfaceListener, this);
        toplevel = xdg_surface_get_toplevel(windowSurface);
        xdg_toplevel_add_listener(toplevel, &toplevelListener, this);
        xdg_toplevel_set_title(toplevel, "Huesnap clipboard");
        // The first commit, without a buffer, asks the compositor for a configure.
        wl_surface_commit(surface);
    }

    void endAttempt()
    {
        if (!surface)
            return;
        xdg_toplevel_destroy(toplevel);
        xdg_surface_destroy(windowSurface);
        wl_surface_destroy(surface);
        toplevel = nullptr;
        windowSurface = nullptr;
        surface = nullptr;
        const itimerspec stop = {};
        timerfd_settime(timer, 0, &stop, nullptr);
    }

    void setSelection(std::uint32_t serial)
    {
        wl_data_source *offered = wl_data_device_manager_create_data_source(manager);
        wl_data_source_add_listener(offered, &sourceListener, this);
        for (const char *type : kTextTypes)
            wl_data_source_offer(offered, type);
        wl_data_device_set_selection(device, offered, serial);
        // The compositor cancels the previous source, which is destroyed then.
        source = offered;
        servedText = std::make_shared<const std::string>(pendingText);
    }

    static FocusWindowSetter *way(void *data) { return static_cast<FocusWindowSetter *>(data); }

    void keyboardEntered(std::uint32_t serial, wl_surface *focused) override
    {
        if (!surface || focused != surface)
            return;
        // Requests are handled in order: the selection is set while the
        // window still has the focus, then the window goes.
        setSelection(serial);
        endAttempt();
        confirmOnceHandled(std::move(waitingCopyDone));
        waitingCopyDone = nullptr;
    }

    // The clipboard's offers come while the window has the focus, the one
    // for Huesnap's own selection too; none is read here.
    static void dataOffer(void *, wl_data_device *, wl_data_offer *) {}
    static void dragEnter(void *, wl_data_device *, std::uint32_t, wl_surface *, wl_fixed_t, wl_fixed_t,
                          wl_data_offer *offer)
    {
        if (offer)
            wl_data_offer_destroy(offer);
    }
    static void dragLeave(void *, wl_data_device *) {}
    static void dragMotion(void *, wl_data_device *, std::uint32_t, wl_fixed_t, wl_fixed_t) {}
    static void drop(void *, wl_data_device *) {}
    static void selection(void *data, wl_data_device *, wl_data_offer *offer)
    {
        way(data)->selectionAnnounced();
        if (offer)
            wl_data_offer_destroy(offer);
    }

    static void target(void *, wl_data_source *, const char *) {}
    static void send(void *data, wl_data_source *, const char *, std::int32_t fd)
    {
        way(data)->transfers.send(way(data)->servedText, fd);
    }
    static void cancelled(void *data, wl_data_source *cancelledSource)
    {
        FocusWindowSetter *self = way(data);
        if (self->source == cancelledSource) {
            self->source = nullptr;
            self->sourceCancelled();
        }
        wl_data_source_destroy(cancelledSource);
    }
    static void dropPerformed(void *, wl_data_source *) {}
    static void dragFinished(void *, wl_data_source *) {}
    static void action(void *, wl_data_source *, std::uint32_t) {}

    static void ping(void *, xdg_wm_base *wmBase, std::uint32_t serial) { xdg_wm_base_pong(wmBase, serial); }
    static void configure(void *data, xdg_surface *windowSurface, std::uint32_t serial)
    {
        FocusWindowSetter *self = way(data);
        xdg_surface_ack_configure(windowSurface, serial);
        // With its buffer the window is mapped, and the compositor may focus it.
        wl_surface_attach(self->surface, self->pixel.buffer, 0, 0);
        wl_surface_damage(self->surface, 0, 0, 1, 1);
        wl_surface_commit(self->surface);
    }
    static void toplevelConfigure(void *, xdg_toplevel *, std::int32_t, std::int32_t, wl_array *) {}
    static void closeRequested(void *, xdg_toplevel *) {}

    static const wl_data_device_listener deviceListener;
    static const wl_data_source_listener sourceListener;
    static const xdg_wm_base_listener wmBaseListener;
    static const xdg_surface_listener windowSurfaceListener;
    static const xdg_toplevel_listener toplevelListener;

    wl_compositor *compositor;
    wl_shm *shm;
    // Its keyboard's focus lends the serial that sets the selection.
    WaylandSeat seat{this, WaylandSeat::Keyboard};
    wl_data_device_manager *manager;
    xdg_wm_base *wmBase;
    wl_data_device *device = nullptr;
    ShmBuffer pixel;
    int timer;

    // The window of a copy waiting for the focus.
    wl_surface *surface = nullptr;
    xdg_surface *windowSurface = nullptr;
    xdg_toplevel *toplevel = nullptr;
    std::string pendingText;
    Done waitingCopyDone;

    // The selection this program set last, until the compositor cancels it.
    wl_data_source *source = nullptr;
    // Shared with the transfers still writing it.
    std::shared_ptr<const std::string> servedText;
};

const wl_data_device_listener FocusWindowSetter::deviceListener = {
    &FocusWindowSetter::dataOffer, &FocusWindowSetter::dragEnter, &FocusWindowSetter::dragLeave,
    &FocusWindowSetter::dragMotion, &FocusWindowSetter::drop,     &FocusWindowSetter::selection};
const wl_data_source_listener FocusWindowSetter::sourceListener = {
    &FocusWindowSetter::target,        &FocusWindowSetter::send,         &FocusWindowSetter::cancelled,
    &FocusWindowSetter::dropPerformed, &FocusWindowSetter::dragFinished, &FocusWindowSetter::action};
const xdg_wm_base_listener FocusWindowSetter::wmBaseListener = {&FocusWindowSetter::ping};
const xdg_surface_listener FocusWindowSetter::windowSurfaceListener = {&FocusWindowSetter::configure};
// Version 1 has the first two events only.
const xdg_toplevel_listener FocusWindowSetter::toplevelListener = {&FocusWindowSetter::toplevelConfigure,
                                                                   &FocusWindowSetter::closeRequested, nullptr, nullptr};

} // namespace

std::unique_ptr<ClipboardSetter> openFocusWindowSetter(WaylandConnection &connection, TextTransfers &transfers)
{
    for (const wl_interface *needed : {&wl_compositor_interface, &wl_shm_interface, &wl_seat_interface,
                                       &wl_data_device_manager_interface, &xdg_wm_base_interface}) {
        if (!connection.find(*needed))
            return nullptr;
    }
    return std::make_unique<FocusWindowSetter>(connection, transfers);
}

} // namespace desktop
