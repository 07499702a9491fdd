// SPDX-License-Identifier: MIT
// One output during a pick: its capture and its overlay, and what became of
// them told on to the pick.
#pragma once

#include "desktopservices.h"
#include "outputlayout.h"
#include "pickkeys.h"
#include "pickoverlay.h"
#include "screencopycapture.h"

#include <memory>
#include <optional>
#include <vector>

namespace desktop {

struct PickedOutput final : ScreencopyCapture::Listener, PickOverlay::Listener {
    // The pick, told from inside the compositor's events.
    class Owner
    {
    public:
        virtual void fail(const char *why) = 0;
        virtual void captureReady() = 0;
        virtual void clearOverlayShown() = 0;
        virtual void captureOverlayShown() = 0;
        // Whether every output's capture can be shown: until then, an
        // overlay that is configured goes up clear.
        virtual bool showsCaptures() const = 0;

    protected:
        ~Owner() = default;
    };

    PickedOutput(Owner &owner, const LayoutOutput &place)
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

    void captureFailed(const char *why) override { owner.fail(why); }
    void captureReady() override { owner.captureReady(); }
    void overlayFailed(const char *why) override { owner.fail(why); }
    void clearOverlayShown() override { owner.clearOverlayShown(); }
    void captureOverlayShown() override { owner.captureOverlayShown(); }
    bool hasCapture() const override { return capture.isCaptured() && owner.showsCaptures(); }

    Owner &owner;
    const LayoutOutput &place;
    ScreencopyCapture capture;
    PickOverlay overlay;
    // Where its capture starts in the physical pixels of the whole layout.
    Point origin{0, 0};
};

// Sets each output's origin once its capture is shown: the captures placed
// side by side in physical pixels as the outputs are in the layout.
void placeCaptures(const std::vector<std::unique_ptr<PickedOutput>> &picked);

// The captured colour at a physical pixel of the whole layout, from the
// captures shown: first from the one given, as with mixed scales places may
// overlap.
std::optional<Rgb> colourAt(const std::vector<std::unique_ptr<PickedOutput>> &picked, const PickedOutput *first,
                            int x, int y);

// The outputs as the arrow keys cross them.
std::vector<StepOutput> stepOutputs(const std::vector<std::unique_ptr<PickedOutput>> &picked);

} // namespace desktop
