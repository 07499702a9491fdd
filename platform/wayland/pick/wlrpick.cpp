// SPDX-License-Identifier: MIT
// Huesnap's own pick on wlroots: a pick led from request to answer through its
// stages, over the client core's connection and the parts in pick/.
#include "wlrpick.h"

#include "crosshaircursor.h"
#include "outputlayout.h"
#include "pickaim.h"
#include "pickedoutput.h"
#include "pickglobals.h"
#include "pickkeys.h"
#include "pickloupe.h"
#include "picklog.h"
#include "pickoverlay.h"
#include "pickprogress.h"
#include "pickseat.h"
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
    PickAim aim{picked};
    PickLoupe loupe;
    ScreenReader::ColourText colourText;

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
        seat.stopKeyRepeat();
        pointerHidden = false;
        loupe.reset();
        aim.reset();
        colourText = nullptr;
        picked.clear();
        progress.reset();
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
    bool showsCaptures() const override { return progress.stage() == PickStage::ShowingCaptures; }
    void pickKey(PickKey key, bool shiftDown);
    void showLoupe();

    void globalAdded(const WaylandConnection::Global &global) override;
    void globalRemoved(std::uint32_t name) override;

    void pointerEntered(wl_surface *surface, double x, double y) override
    {
        aim.pointerEntered(outputOfSurface(surface), x, y);
        if (aim.underPointer())
            setCursor();
        showLoupe();
    }
    void pointerLeft() override { aim.pointerLeft(); }
    void pointerMoved(double x, double y) override
    {
        // The pointer leads again, under its own image.
        if (aim.pointerMoved(x, y))
            setCursor();
        showLoupe();
    }
    void pointerGone() override { aim.pointerLeft(); }
    void buttonPressed(std::uint32_t button) override;
    void keyPressed(std::uint32_t keysym, bool shiftDown) override { pickKey(pickKeyOf(keysym), shiftDown); }
    void keyRepeated(std::uint32_t keysym, bool shiftDown) override
    {
        // Outside the compositor's events: nothing flushes the step but this.
        pickKey(pickKeyOf(keysym), shiftDown);
        flush();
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
    const PickedOutput *under = aim.underPointer();
    if (!progress.isPicking() || !under || !under->overlay.isCaptureShown())
        return;
    if (button == kButtonRight)
        pickKey(PickKey::Cancel, false);
    else if (button == kButtonLeft)
        pickKey(PickKey::Take, false);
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
        output->capture.start(globals.screencopy, globals.screencopyVersion, globals.shm, output->place.output,
                              output->place.transform);
}

void WlrPick::Private::setCursor()
{
    const PickedOutput *under = aim.underPointer();
    if (!seat.hasPointer() || !under)
        return;
    const bool showing = under->overlay.isCaptureShown() || under->capture.isCaptured();
    if (showing && crosshair.surface()) {
        // A client cannot move the pointer: the keys move its image, by its hot spot.
        const Point offset = aim.cursorOffset();
        seat.setCursor(crosshair.surface(), CrosshairCursor::kHotSpot - offset.x, CrosshairCursor::kHotSpot - offset.y);
        return;
    }
    seat.setCursor(nullptr, 0, 0);
    pointerHidden = true;
    // The hidden pointer is out of the next frame, which the capture copies.
    captureAll();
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
    placeCaptures(picked);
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

void WlrPick::Private::pickKey(PickKey key, bool shiftDown)
{
    if (key == PickKey::Cancel) {
        settle(std::nullopt, true);
        return;
    }
    if (progress.stage() != PickStage::ShowingCaptures)
        return;
    if (key == PickKey::Take) {
        if (aim.spot())
            settle(aim.colour());
    } else if (aim.step(key, shiftDown)) {
        setCursor();
        showLoupe();
    }
}

void WlrPick::Private::showLoupe()
{
    if (const std::optional<PickSpot> at = aim.spot())
        loupe.show(globals, *picked[at->output], at->pixel, colourText);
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

bool WlrPick::start(ScreenReader::PickDone done, ScreenReader::ColourText text)
{
    if (!d->usable() || d->layout.outputs().empty())
        return false;
    if (d->progress.isPicking() && !d->progress.isSettled()) {
        // The overlay stays up for the newer request; the earlier one is answered.
        ScreenReader::PickDone earlier = d->progress.takeOver(std::move(done));
        d->colourText = std::move(text);
        if (earlier)
            QTimer::singleShot(0, &d->captureTimeout, [earlier] { earlier({std::nullopt, true}); });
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
    return d->aim.position();
}

std::optional<Rgb> WlrPick::pixelAt(int x, int y) const
{
    // The output under the pointer first.
    return d->progress.isPicking() ? colourAt(d->picked, d->aim.underPointer(), x, y) : std::nullopt;
}

} // namespace desktop
