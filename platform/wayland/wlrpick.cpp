// SPDX-License-Identifier: MIT
// Huesnap's own pick on wlroots: the connection and its globals, and a pick
// led from request to answer over its parts in pick/.
#include "wlrpick.h"

#include "pick/crosshaircursor.h"
#include "pick/outputlayout.h"
#include "pick/pickkeys.h"
#include "pick/pickloupe.h"
#include "pick/picklog.h"
#include "pick/pickoverlay.h"
#include "pick/pickprogress.h"
#include "pick/pickseat.h"
#include "pick/screencopycapture.h"
#include "pipewireframes.h"
#include "shmbuffer.h"
#include "shmpixels.h"
#include "waylandevents.h"

#include "viewporter-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
// The generated header names a parameter "namespace", a C++ keyword.
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <QByteArray>
#include <QList>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

Q_LOGGING_CATEGORY(lcPick, "huesnap.pick")

namespace desktop {

namespace {

// The versions this client speaks; later ones add nothing it needs (and the
// listeners leave the later events out).
constexpr std::uint32_t kCompositorVersion = 1;
constexpr std::uint32_t kSubcompositorVersion = 1;
constexpr std::uint32_t kShmVersion = 1;
constexpr std::uint32_t kSeatVersion = 5;
constexpr std::uint32_t kOutputVersion = 2;
constexpr std::uint32_t kScreencopyVersion = 3;
constexpr std::uint32_t kLayerShellVersion = 1;
constexpr std::uint32_t kViewporterVersion = 1;
constexpr std::uint32_t kXdgOutputVersion = 1;

// How long a clear overlay waits for the pointer to enter it, to hide it
// before the capture.
constexpr int kCursorWaitMs = 150;
// A capture that has not come by then will not come.
constexpr int kCaptureTimeoutMs = 5000;

// linux/input-event-codes.h
constexpr std::uint32_t kButtonLeft = 0x110;
constexpr std::uint32_t kButtonRight = 0x111;

const char *const kHideVariable = "HUESNAP_TEST_HIDE_WAYLAND_GLOBALS";

// One output during a pick: its capture and overlay.
struct PickedOutput final : ScreencopyCapture::Listener, PickOverlay::Listener {
    PickedOutput(WlrPick::Private *owner, const LayoutOutput &place)
        : owner(owner)
        , place(place)
        , capture(*this)
        , overlay(*this)
    {
    }
    ~PickedOutput()
    {
        overlay.close();
        capture.reset();
    }
    PickedOutput(const PickedOutput &) = delete;
    PickedOutput &operator=(const PickedOutput &) = delete;

    void captureFailed(const char *why) override;
    void captureReady() override;
    void overlayFailed(const char *why) override;
    void clearOverlayShown() override;
    void captureOverlayShown() override;
    bool hasCapture() const override;

    WlrPick::Private *owner = nullptr;
    const LayoutOutput &place;
    ScreencopyCapture capture;
    PickOverlay overlay;
    // Where its capture starts in the physical pixels of the whole layout.
    Point origin{0, 0};
};

} // namespace

struct WlrPick::Private final : PickSeat::Listener {
    wl_display *display = nullptr;
    wl_registry *registry = nullptr;
    wl_compositor *compositor = nullptr;
    wl_subcompositor *subcompositor = nullptr;
    wl_shm *shm = nullptr;
    PickSeat seat{*this};
    zwlr_screencopy_manager_v1 *screencopy = nullptr;
    std::uint32_t screencopyVersion = 0;
    zwlr_layer_shell_v1 *layerShell = nullptr;
    wp_viewporter *viewporter = nullptr;
    OutputLayout layout;
    CrosshairCursor crosshair;
    // One clear pixel, stretched over an output by its viewport.
    ShmBuffer clearPixel;
    // The pointer entered an overlay and was hidden there, out of the capture.
    bool pointerHidden = false;
    QTimer cursorWait;
    // The outputs of the pick under way; one that came during it is not.
    std::vector<std::unique_ptr<PickedOutput>> picked;
    QList<QByteArray> hidden;

    std::unique_ptr<QSocketNotifier> notifier;
    QTimer captureTimeout;
    bool broken = false;

    PickProgress progress;
    PickedOutput *under = nullptr;
    double pointerX = 0;
    double pointerY = 0;
    // Where the arrow keys moved the pick, until the pointer moves again.
    std::optional<PickSpot> keyed;
    PickLoupe loupe;
    ScreenReader::ColourText colourText;

    ~Private()
    {
        endPick();
        layout.clear();
        seat.releaseInput();
        crosshair.reset();
        clearPixel.reset();
        if (subcompositor)
            wl_subcompositor_destroy(subcompositor);
        if (viewporter)
            wp_viewporter_destroy(viewporter);
        if (layerShell)
            wl_proxy_destroy(reinterpret_cast<wl_proxy *>(layerShell));
        if (screencopy)
            zwlr_screencopy_manager_v1_destroy(screencopy);
        seat.reset();
        if (shm)
            wl_shm_destroy(shm);
        if (compositor)
            wl_compositor_destroy(compositor);
        if (registry)
            wl_registry_destroy(registry);
        if (display)
            wl_display_disconnect(display);
    }

    bool isHidden(const char *interface) const { return hidden.contains(QByteArray(interface)); }

    bool usable() const
    {
        return display && !broken && compositor && shm && seat.isBound() && screencopy && layerShell
            && wl_display_get_error(display) == 0;
    }

    PickedOutput *outputOfSurface(wl_surface *surface) const
    {
        for (const auto &output : picked) {
            if (surface && output->overlay.surface() == surface)
                return output.get();
        }
        return nullptr;
    }

    bool flush()
    {
        if (wl_display_flush(display) < 0 && errno != EAGAIN)
            broken = true;
        return !broken;
    }

    void dispatch()
    {
        if (!readPendingEvents(display)) {
            broken = true;
            qCWarning(lcPick, "The connection to the compositor broke: no more picks of Huesnap's own");
            notifier->setEnabled(false);
            if (progress.isPicking())
                settle(std::nullopt);
        }
        if (progress.isSettled())
            finish();
        if (!broken)
            flush();
    }

    // Ends the pick from inside an event handler; finish() follows the dispatch.
    void settle(std::optional<Rgb> colour, bool cancelled = false) { progress.settle(colour, cancelled); }

    void fail(const char *why)
    {
        if (progress.isPicking() && !progress.isSettled())
            qCWarning(lcPick, "The pick failed: %s", why);
        settle(std::nullopt);
    }

    void endPick()
    {
        captureTimeout.stop();
        cursorWait.stop();
        pointerHidden = false;
        loupe.reset();
        keyed.reset();
        colourText = nullptr;
        picked.clear();
        progress.reset();
        under = nullptr;
    }

    void finish()
    {
        auto [answer, outcome] = progress.end();
        const std::optional<Rgb> colour = outcome.colour;
        endPick();
        if (display && !broken)
            flush();
        if (colour)
            qCInfo(lcPick, "Pick ended with #%02x%02x%02x", colour->red, colour->green, colour->blue);
        else
            qCInfo(lcPick, "Pick ended with no colour");
        if (answer)
            answer(outcome);
    }

    void openOverlays();
    void captureAll();
    void captureReady();
    void showCaptures();
    void setCursor();
    void clearOverlayShown();
    void captureOverlayShown();
    std::optional<Point> pointerInFrame() const;
    PickedOutput *spotOutput() const;
    std::vector<StepOutput> stepOutputs() const;
    void pickKey(PickKey key);
    void showLoupe();

    static void addGlobal(void *data, wl_registry *registry, std::uint32_t name, const char *interface,
                          std::uint32_t version);
    static void removeGlobal(void *data, wl_registry *registry, std::uint32_t name);
    static const wl_registry_listener registryListener;

    void pointerEntered(wl_surface *surface, double x, double y) override
    {
        under = outputOfSurface(surface);
        pointerX = x;
        pointerY = y;
        keyed.reset();
        if (under)
            setCursor();
        showLoupe();
    }
    void pointerLeft() override { under = nullptr; }
    void pointerMoved(double x, double y) override
    {
        pointerX = x;
        pointerY = y;
        if (keyed) {
            // The pointer leads again, under its own image.
            keyed.reset();
            setCursor();
        }
        showLoupe();
    }
    void pointerGone() override { under = nullptr; }
    void buttonPressed(std::uint32_t button) override;
    void keyPressed(std::uint32_t keysym) override { pickKey(pickKeyOf(keysym)); }
};

const wl_registry_listener WlrPick::Private::registryListener = {&Private::addGlobal, &Private::removeGlobal};

namespace {

template <typename Proxy>
Proxy *bind(wl_registry *registry, std::uint32_t name, const wl_interface &interface, std::uint32_t offered,
            std::uint32_t wanted, std::uint32_t *bound = nullptr)
{
    const std::uint32_t version = offered < wanted ? offered : wanted;
    if (bound)
        *bound = version;
    return static_cast<Proxy *>(wl_registry_bind(registry, name, &interface, version));
}

} // namespace

void WlrPick::Private::addGlobal(void *data, wl_registry *registry, std::uint32_t name, const char *interface,
                                 std::uint32_t version)
{
    auto *d = static_cast<Private *>(data);
    if (d->isHidden(interface))
        return;
    const std::string kind(interface);
    if (kind == wl_compositor_interface.name && !d->compositor) {
        d->compositor = bind<wl_compositor>(registry, name, wl_compositor_interface, version, kCompositorVersion);
    } else if (kind == wl_subcompositor_interface.name && !d->subcompositor) {
        d->subcompositor =
            bind<wl_subcompositor>(registry, name, wl_subcompositor_interface, version, kSubcompositorVersion);
    } else if (kind == wl_shm_interface.name && !d->shm) {
        d->shm = bind<wl_shm>(registry, name, wl_shm_interface, version, kShmVersion);
    } else if (kind == wl_seat_interface.name && !d->seat.isBound()) {
        std::uint32_t bound = 0;
        wl_seat *seat = bind<wl_seat>(registry, name, wl_seat_interface, version, kSeatVersion, &bound);
        d->seat.take(seat, bound);
    } else if (kind == zwlr_screencopy_manager_v1_interface.name && !d->screencopy) {
        d->screencopy = bind<zwlr_screencopy_manager_v1>(registry, name, zwlr_screencopy_manager_v1_interface,
                                                         version, kScreencopyVersion, &d->screencopyVersion);
    } else if (kind == zwlr_layer_shell_v1_interface.name && !d->layerShell) {
        d->layerShell =
            bind<zwlr_layer_shell_v1>(registry, name, zwlr_layer_shell_v1_interface, version, kLayerShellVersion);
    } else if (kind == wp_viewporter_interface.name && !d->viewporter) {
        d->viewporter = bind<wp_viewporter>(registry, name, wp_viewporter_interface, version, kViewporterVersion);
    } else if (kind == zxdg_output_manager_v1_interface.name && !d->layout.hasXdgOutputManager()) {
        d->layout.setXdgOutputManager(bind<zxdg_output_manager_v1>(registry, name, zxdg_output_manager_v1_interface,
                                                                   version, kXdgOutputVersion));
    } else if (kind == wl_output_interface.name) {
        d->layout.add(name, bind<wl_output>(registry, name, wl_output_interface, version, kOutputVersion));
    }
}

void WlrPick::Private::removeGlobal(void *data, wl_registry *, std::uint32_t name)
{
    auto *d = static_cast<Private *>(data);
    const LayoutOutput *gone = d->layout.find(name);
    if (!gone)
        return;
    const bool inPick = std::any_of(d->picked.begin(), d->picked.end(),
                                    [gone](const auto &output) { return &output->place == gone; });
    if (d->progress.isPicking() && inPick) {
        // The pick's outputs are gone with it: end it before the output.
        d->fail("an output went away");
        d->finish();
    }
    d->layout.remove(name);
}

void WlrPick::Private::buttonPressed(std::uint32_t button)
{
    if (!progress.isPicking() || !under || !under->overlay.isCaptureShown())
        return;
    if (button == kButtonRight)
        pickKey(PickKey::Cancel);
    else if (button == kButtonLeft)
        pickKey(PickKey::Take);
}

// The overlays go up clear first: the pointer that enters one is hidden
// there, so that a compositor that draws the pointer into its frames (as
// wlroots does without a hardware cursor) leaves it out of the capture too.
void WlrPick::Private::openOverlays()
{
    crosshair.make(compositor, shm);
    PickOverlay::makeClearPixel(clearPixel, shm, viewporter);
    const PickOverlay::Globals globals{compositor, shm, layerShell, viewporter, clearPixel.buffer};
    picked.clear();
    for (const auto &place : layout.outputs())
        picked.push_back(std::make_unique<PickedOutput>(this, *place));
    for (const auto &output : picked)
        output->overlay.open(globals, output->place.output);
}

void WlrPick::Private::captureAll()
{
    if (!progress.beginCapture())
        return;
    cursorWait.stop();
    for (const auto &output : picked)
        output->capture.start(screencopy, screencopyVersion, shm, output->place.output);
}

void WlrPick::Private::setCursor()
{
    if (!seat.hasPointer() || !under)
        return;
    const bool showing = under->overlay.isCaptureShown() || under->capture.isCaptured();
    if (showing && crosshair.surface()) {
        // A client cannot move the pointer: the keys move its image, by its hot spot.
        int offsetX = 0;
        int offsetY = 0;
        PickedOutput *spot = spotOutput();
        if (keyed && spot) {
            const std::vector<StepOutput> places = stepOutputs();
            double x = 0;
            double y = 0;
            spotCentre(places[keyed->output], keyed->pixel, x, y);
            offsetX = int(std::lround(spot->place.layoutX + x - under->place.layoutX - pointerX));
            offsetY = int(std::lround(spot->place.layoutY + y - under->place.layoutY - pointerY));
        }
        seat.setCursor(crosshair.surface(), CrosshairCursor::kHotSpot - offsetX, CrosshairCursor::kHotSpot - offsetY);
        return;
    }
    seat.setCursor(nullptr, 0, 0);
    pointerHidden = true;
    // The hidden pointer is out of the next frame, which the capture copies.
    captureAll();
}

void PickedOutput::captureFailed(const char *why)
{
    owner->fail(why);
}

bool PickedOutput::hasCapture() const
{
    // Only once every overlay can show its capture; until then, one that is
    // configured goes up clear.
    return capture.isCaptured() && owner->progress.stage() == PickStage::ShowingCaptures;
}

void PickedOutput::captureReady()
{
    owner->captureReady();
}

void PickedOutput::overlayFailed(const char *why)
{
    owner->fail(why);
}

void PickedOutput::clearOverlayShown()
{
    owner->clearOverlayShown();
}

void PickedOutput::captureOverlayShown()
{
    owner->captureOverlayShown();
}

void WlrPick::Private::captureReady()
{
    // Every capture there, and every overlay sized to show it.
    for (const auto &each : picked) {
        if (!each->capture.isCaptured() || each->overlay.width() <= 0)
            return;
    }
    captureTimeout.stop();
    progress.showCaptures();
    showCaptures();
}

void WlrPick::Private::showCaptures()
{
    for (const auto &output : picked)
        output->overlay.showCapture(output->capture.image(), output->capture.width());
    setCursor();

    std::vector<PipeWireFrames::Stream> places;
    std::vector<PipeWireFrames::Size> frames;
    for (const auto &each : picked) {
        PipeWireFrames::Stream place;
        place.x = each->place.layoutX;
        place.y = each->place.layoutY;
        place.width = each->overlay.width();
        place.height = each->overlay.height();
        places.push_back(place);
        frames.push_back({each->capture.width(), each->capture.height()});
    }
    const std::vector<Point> origins = PipeWireFrames::physicalOrigins(places, frames);
    for (std::size_t i = 0; i < picked.size() && i < origins.size(); ++i)
        picked[i]->origin = origins[i];
}

void WlrPick::Private::clearOverlayShown()
{
    if (progress.stage() == PickStage::Capturing) {
        // The captures may have come before the overlays' sizes.
        captureReady();
        return;
    }
    for (const auto &each : picked) {
        if (!each->overlay.isClearShown())
            return;
    }
    // Once the pointer is hidden; where it is on no overlay (no pointer
    // at all, or the compositor sends no enter before it moves), soon.
    if (pointerHidden || !seat.hasPointer())
        captureAll();
    else if (progress.stage() == PickStage::ClearingOverlays)
        cursorWait.start();
}

void WlrPick::Private::captureOverlayShown()
{
    for (const auto &each : picked) {
        if (!each->overlay.isCaptureShown())
            return;
    }
    qCInfo(lcPick, "Pick overlay shown on %d output(s), %lld ms after the request", int(picked.size()),
           static_cast<long long>(progress.elapsedMs()));
    showLoupe();
}

std::optional<Point> WlrPick::Private::pointerInFrame() const
{
    PickedOutput *spot = spotOutput();
    if (!progress.isPicking() || !spot || !spot->overlay.isCaptureShown())
        return std::nullopt;
    if (keyed)
        return keyed->pixel;
    return Point{framePixelAt(pointerX, under->overlay.width(), under->capture.width()),
                 framePixelAt(pointerY, under->overlay.height(), under->capture.height())};
}

PickedOutput *WlrPick::Private::spotOutput() const
{
    if (keyed)
        return keyed->output < picked.size() ? picked[keyed->output].get() : nullptr;
    return under;
}

std::vector<StepOutput> WlrPick::Private::stepOutputs() const
{
    std::vector<StepOutput> places;
    for (const auto &each : picked) {
        places.push_back({each->place.layoutX, each->place.layoutY, each->overlay.width(), each->overlay.height(),
                          each->capture.width(), each->capture.height()});
    }
    return places;
}

void WlrPick::Private::pickKey(PickKey key)
{
    if (key == PickKey::Cancel) {
        settle(std::nullopt, true);
        return;
    }
    if (key == PickKey::None || progress.stage() != PickStage::ShowingCaptures)
        return;
    PickedOutput *spot = spotOutput();
    const std::optional<Point> pixel = pointerInFrame();
    if (key == PickKey::Take) {
        if (spot && pixel && spot->overlay.isCaptureShown())
            settle(spot->capture.colourAt(pixel->x, pixel->y));
        return;
    }
    const std::vector<StepOutput> places = stepOutputs();
    // From the pixel under the pointer; without one, from the first output's middle.
    PickSpot from{0, {places.empty() ? 0 : places[0].frameWidth / 2, places.empty() ? 0 : places[0].frameHeight / 2}};
    if (spot && pixel) {
        const auto at =
            std::find_if(picked.begin(), picked.end(), [spot](const auto &each) { return each.get() == spot; });
        from = {std::size_t(at - picked.begin()), *pixel};
    }
    const int dx = key == PickKey::Left ? -1 : key == PickKey::Right ? 1 : 0;
    const int dy = key == PickKey::Up ? -1 : key == PickKey::Down ? 1 : 0;
    keyed = stepPickSpot(places, from, dx, dy, seat.isShiftDown() ? kPickShiftStep : kPickStep);
    setCursor();
    showLoupe();
}

void WlrPick::Private::showLoupe()
{
    PickedOutput *spot = spotOutput();
    const std::optional<Point> pixel = pointerInFrame();
    if (!spot || !pixel)
        return;
    const std::optional<Rgb> colour = spot->capture.colourAt(pixel->x, pixel->y);
    const std::string text = colour && colourText ? colourText(*colour) : std::string();
    const PickLoupe::Globals globals{compositor, subcompositor, shm, viewporter};
    const PickLoupe::Source source{spot->overlay.surface(), spot->overlay.width(), spot->overlay.height(),
                                   spot->capture.pixels(),  spot->capture.width(), spot->capture.height()};
    if (!loupe.show(globals, source, *pixel, text))
        return;
    // For tests: where it is, and where its middle square shows the pixel.
    qCDebug(lcPick, "Loupe at %d,%d (%dx%d) on the output at %d,%d over pixel %d,%d, its middle at %d,%d: %s",
            loupe.place().x, loupe.place().y, loupe.width(), loupe.height(), spot->place.layoutX, spot->place.layoutY,
            pixel->x, pixel->y, loupe.middle().x, loupe.middle().y, text.c_str());
}

WlrPick::WlrPick()
    : d(std::make_unique<Private>())
{
    const QByteArray hidden = qgetenv(kHideVariable);
    if (!hidden.isEmpty())
        d->hidden = hidden.split(',');
    d->display = wl_display_connect(nullptr);
    if (!d->display)
        return;
    d->registry = wl_display_get_registry(d->display);
    wl_registry_add_listener(d->registry, &Private::registryListener, d.get());
    // The globals, then the seat's capabilities and the outputs' places.
    if (wl_display_roundtrip(d->display) < 0 || wl_display_roundtrip(d->display) < 0 || !d->usable()) {
        // Nothing to pick with here: keep no idle connection.
        d = std::make_unique<Private>();
        return;
    }
    Private *p = d.get();
    d->notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(d->display), QSocketNotifier::Read);
    QObject::connect(d->notifier.get(), &QSocketNotifier::activated, d->notifier.get(), [p] { p->dispatch(); });
    d->cursorWait.setSingleShot(true);
    d->cursorWait.setInterval(kCursorWaitMs);
    QObject::connect(&d->cursorWait, &QTimer::timeout, &d->cursorWait, [p] {
        p->captureAll();
        p->flush();
    });
    d->captureTimeout.setSingleShot(true);
    d->captureTimeout.setInterval(kCaptureTimeoutMs);
    QObject::connect(&d->captureTimeout, &QTimer::timeout, &d->captureTimeout, [p] {
        p->fail("the compositor sent no capture in time");
        p->finish();
    });
}

WlrPick::~WlrPick() = default;

bool WlrPick::isAvailable() const
{
    return d->usable();
}

bool WlrPick::start(ScreenReader::PickDone done, ScreenReader::ColourText text)
{
    if (!d->usable() || d->layout.outputs().empty())
        return false;
    if (d->progress.isPicking() && !d->progress.isSettled()) {
        // The overlay stays up for the newer request; the earlier one is answered.
        ScreenReader::PickDone earlier = d->progress.takeOver(std::move(done));
        d->colourText = std::move(text);
        if (earlier)
            QTimer::singleShot(0, d->notifier.get(), [earlier] { earlier({std::nullopt, true}); });
        return true;
    }
    d->progress.begin(std::move(done));
    d->colourText = std::move(text);
    d->openOverlays();
    // No pointer on the seat, none in the capture: no need to wait for it to hide.
    if (!d->seat.hasPointer())
        d->captureAll();
    d->captureTimeout.start();
    if (!d->flush()) {
        // Answered later, as a pick always is.
        Private *p = d.get();
        QTimer::singleShot(0, d->notifier.get(), [p] { p->finish(); });
    }
    return true;
}

bool WlrPick::isPicking() const
{
    return d->progress.isPicking();
}

std::optional<Point> WlrPick::pointerPosition() const
{
    const std::optional<Point> pixel = d->pointerInFrame();
    if (!pixel)
        return std::nullopt;
    const PickedOutput *spot = d->spotOutput();
    return Point{spot->origin.x + pixel->x, spot->origin.y + pixel->y};
}

std::optional<Rgb> WlrPick::pixelAt(int x, int y) const
{
    if (!d->progress.isPicking())
        return std::nullopt;
    // The output under the pointer first: with mixed scales, places may overlap.
    if (d->under && d->under->overlay.isCaptureShown()) {
        if (auto colour = d->under->capture.colourAt(x - d->under->origin.x, y - d->under->origin.y))
            return colour;
    }
    for (const auto &output : d->picked) {
        if (!output->overlay.isCaptureShown())
            continue;
        if (auto colour = output->capture.colourAt(x - output->origin.x, y - output->origin.y))
            return colour;
    }
    return std::nullopt;
}

} // namespace desktop
