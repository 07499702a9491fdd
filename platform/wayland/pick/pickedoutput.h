// SPDX-License-Identifier: MIT
// One output during a pick: its capture and its overlay, and what became of
// them told on to the pick.
#pragma once

#include "desktopservices.h"
#include "outputlayout.h"
#include "pickoverlay.h"
#include "screencopycapture.h"

#include <memory>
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
    bool hasCapture() const override { return capture.isCaptured(); }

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

} // namespace desktop
