// SPDX-License-Identifier: MIT
// Huesnap's own pick on wlroots: a pick led from request to answer through its
// stages, over the client core's connection and the parts in pick/.
#include "wlrpick.h"

#include "pick/crosshaircursor.h"
#include "pick/outputlayout.h"
#include "pick/pickedoutput.h"
#include "pick/pickglobals.h"
#include "pick/picklog.h"
#include "pick/pickoverlay.h"
#include "pick/pickprogress.h"
#include "pick/pickseat.h"
#include "shmpixels.h"
#include "wayland/client/shmbuffer.h"
#include "wayland/client/waylandconnection.h"

#include <wayland-client.h>

#include <QByteArray>
#include <QTimer>

#include <algorithm>
#include <vector>

Q_LOGGING_CATEGORY(lcPick, "huesnap.pick")

namespace desktop {

namespace {

// How long a clear overlay waits for the pointer to enter it, to hide it
// before the capture.
constexpr int kCursorWaitMs = 150;
// A capture that has not come by then will not come.
constexpr int kCaptureTimeoutMs = 5000;

// linux/input-event-codes.h
constexpr std::uint32_t kKeyEscape = 1;
constexpr std::uint32_t kButtonLeft = 0x110;
constexpr std::uint32_t kButtonRight = 0x111;

const char *const kHideVariable = "HUESNAP_TEST_HIDE_WAYLAND_GLOBALS";

} // namespace

struct WlrPick::Private final : PickSeat::Listener, PickedOutput::Owner, WaylandConnection::Listener {
    // First, so that it goes last, after what was bound on it.
    WaylandConnection connection;
    PickGlobals globals;
    PickSeat seat{*this};
    OutputLayout layout;
    CrosshairCursor crosshair;
    // One clear pixel, stretched over an output by its viewport.
    ShmBuffer clearPixel;
    // The pointer entered an overlay and was hidden there, out of the capture.
    bool pointerHidden = false;
    QTimer cursorWait;
    // The outputs of the pick under way; one that came during it is not.
    std::vector<std::unique_ptr<PickedOutput>> picked;

    QTimer captureTimeout;

    PickProgress progress;
    PickedOutput *under = nullptr;
    double pointerX = 0;
    double pointerY = 0;

    ~Private()
    {
        endPick();
        layout.clear();
        seat.releaseInput();
        crosshair.reset();
        clearPixel.reset();
        seat.reset();
    }

    bool usable() const
    {
        return connection.isUsable() && globals.isComplete() && seat.isBound();
    }

    PickedOutput *outputOfSurface(wl_surface *surface) const
    {
        for (const auto &output : picked) {
            if (surface && output->overlay.surface() == surface)
                return output.get();
        }
        return nullptr;
    }

    bool flush() { return connection.flush(); }

    void connectionLost()
    {
        qCWarning(lcPick, "The connection to the compositor broke: no more picks of Huesnap's own");
        if (progress.isPicking())
            settle(std::nullopt);
    }

    void eventsHandled()
    {
        if (progress.isSettled())
            finish();
    }

    // Ends the pick from inside an event handler; finish() follows the dispatch.
    void settle(std::optional<Rgb> colour, bool cancelled = false) { progress.settle(colour, cancelled); }

    void fail(const char *why) override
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
        picked.clear();
        progress.reset();
        under = nullptr;
    }

    void finish()
    {
        auto [answer, outcome] = progress.end();
        const std::optional<Rgb> colour = outcome.colour;
        endPick();
        if (connection.isUsable())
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
    void captureReady() override;
    void showCaptures();
    void setCursor();
    void clearOverlayShown() override;
    void captureOverlayShown() override;
    std::optional<Point> pointerInFrame() const;

    void globalAdded(const WaylandConnection::Global &global) override;
    void globalRemoved(std::uint32_t name) override;

    void pointerEntered(wl_surface *surface, double x, double y) override
    {
        under = outputOfSurface(surface);
        pointerX = x;
        pointerY = y;
        if (under)
            setCursor();
    }
    void pointerLeft() override { under = nullptr; }
    void pointerMoved(double x, double y) override
    {
        pointerX = x;
        pointerY = y;
    }
    void pointerGone() override { under = nullptr; }
    void buttonPressed(std::uint32_t button) override;
    void keyPressed(std::uint32_t key) override
    {
        if (key == kKeyEscape)
            settle(std::nullopt, true);
    }
};

// Outputs come and go while Huesnap runs; the other globals are bound once.
void WlrPick::Private::globalAdded(const WaylandConnection::Global &global)
{
    if (global.interface != wl_output_interface.name)
        return;
    if (wl_output *output = PickGlobals::bindOutput(connection, global))
        layout.add(global.name, output);
}

void WlrPick::Private::globalRemoved(std::uint32_t name)
{
    const LayoutOutput *gone = layout.find(name);
    if (!gone)
        return;
    const bool inPick =
        std::any_of(picked.begin(), picked.end(), [gone](const auto &output) { return &output->place == gone; });
    if (progress.isPicking() && inPick) {
        // The pick's outputs are gone with it: end it before the output.
        fail("an output went away");
        finish();
    }
    layout.remove(name);
}

void WlrPick::Private::buttonPressed(std::uint32_t button)
{
    if (!progress.isPicking() || !under || !under->overlay.isCaptureShown())
        return;
    if (button == kButtonRight) {
        settle(std::nullopt, true);
    } else if (button == kButtonLeft) {
        const std::optional<Point> pixel = pointerInFrame();
        settle(pixel ? under->capture.colourAt(pixel->x, pixel->y) : std::nullopt);
    }
}

// The overlays go up clear first: the pointer that enters one is hidden
// there, so that a compositor that draws the pointer into its frames (as
// wlroots does without a hardware cursor) leaves it out of the capture too.
void WlrPick::Private::openOverlays()
{
    crosshair.make(globals.compositor, globals.shm);
    PickOverlay::makeClearPixel(clearPixel, globals.shm, globals.viewporter);
    const PickOverlay::Globals overlayGlobals{globals.compositor, globals.shm, globals.layerShell, globals.viewporter,
                                              clearPixel.buffer};
    picked.clear();
    for (const auto &place : layout.outputs())
        picked.push_back(std::make_unique<PickedOutput>(*this, *place));
    for (const auto &output : picked)
        output->overlay.open(overlayGlobals, output->place.output);
}

void WlrPick::Private::captureAll()
{
    if (!progress.beginCapture())
        return;
    cursorWait.stop();
    for (const auto &output : picked)
        output->capture.start(globals.screencopy, globals.screencopyVersion, globals.shm, output->place.output);
}

void WlrPick::Private::setCursor()
{
    if (!seat.hasPointer() || !under)
        return;
    const bool showing = under->overlay.isCaptureShown() || under->capture.isCaptured();
    if (showing && crosshair.surface()) {
        seat.setCursor(crosshair.surface(), CrosshairCursor::kHotSpot, CrosshairCursor::kHotSpot);
        return;
    }
    seat.setCursor(nullptr, 0, 0);
    pointerHidden = true;
    bool allClear = true;
    for (const auto &output : picked)
        allClear = allClear && output->overlay.isClearShown();
    if (allClear)
        captureAll();
}

void WlrPick::Private::captureReady()
{
    for (const auto &each : picked) {
        if (!each->capture.isCaptured())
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
    placeCaptures(picked);
}

void WlrPick::Private::clearOverlayShown()
{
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
}

std::optional<Point> WlrPick::Private::pointerInFrame() const
{
    if (!progress.isPicking() || !under || !under->overlay.isCaptureShown())
        return std::nullopt;
    return Point{framePixelAt(pointerX, under->overlay.width(), under->capture.width()),
                 framePixelAt(pointerY, under->overlay.height(), under->capture.height())};
}

WlrPick::WlrPick()
    : d(std::make_unique<Private>())
{
    const QByteArray hidden = qgetenv(kHideVariable);
    const bool opened = d->connection.open(hidden.isEmpty() ? QList<QByteArray>() : hidden.split(','));
    if (opened) {
        d->globals.bind(d->connection, d->seat, d->layout);
        for (const WaylandConnection::Global &global : d->connection.globals())
            d->globalAdded(global);
        d->connection.setListener(d.get());
    }
    // The seat's capabilities and the outputs' places.
    if (!opened || !d->connection.roundtrip() || !d->usable()) {
        // Nothing to pick with here: keep no idle connection.
        d = std::make_unique<Private>();
        return;
    }
    Private *p = d.get();
    d->connection.watch([p] { p->eventsHandled(); }, [p] { p->connectionLost(); });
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

bool WlrPick::start(ScreenReader::PickDone done)
{
    if (!d->usable() || d->layout.outputs().empty())
        return false;
    if (d->progress.isPicking() && !d->progress.isSettled()) {
        // The overlay stays up for the newer request; the earlier one is answered.
        ScreenReader::PickDone earlier = d->progress.takeOver(std::move(done));
        if (earlier)
            QTimer::singleShot(0, &d->captureTimeout, [earlier] { earlier({std::nullopt, true}); });
        return true;
    }
    d->progress.begin(std::move(done));
    d->openOverlays();
    d->captureTimeout.start();
    if (!d->flush()) {
        // Answered later, as a pick always is.
        Private *p = d.get();
        QTimer::singleShot(0, &d->captureTimeout, [p] { p->finish(); });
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
    return Point{d->under->origin.x + pixel->x, d->under->origin.y + pixel->y};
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
