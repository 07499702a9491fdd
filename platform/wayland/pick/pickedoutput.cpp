// SPDX-License-Identifier: MIT
// The outputs of a pick placed in the physical pixels of the whole layout,
// their colours there, and the outputs as the arrow keys cross them.
#include "pickedoutput.h"

#include "wayland/pipewireframes.h"

namespace desktop {

// Ties each output's layout place and logical size to its capture in physical pixels.
// placeCaptures() has to run before colourAt(), which subtracts the origins it sets to get from a
// layout-wide pixel to one of a capture.
void placeCaptures(const std::vector<std::unique_ptr<PickedOutput>> &picked)
{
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
    // Two outputs 1920 wide side by side, one with a capture 3840 wide: the largest scale is 2, so
    // x 1920 becomes origin 3840.
    const std::vector<Point> origins = PipeWireFrames::physicalOrigins(places, frames);
    for (std::size_t i = 0; i < picked.size() && i < origins.size(); ++i)
        picked[i]->origin = origins[i];
}

// A capture with no colour at that pixel passes the search on to the next; where captures overlap,
// the first in the list wins after the given one.
std::optional<Rgb> colourAt(const std::vector<std::unique_ptr<PickedOutput>> &picked, const PickedOutput *first,
                            int x, int y)
{
    if (first && first->overlay.isCaptureShown()) {
        if (auto colour = first->capture.colourAt(x - first->origin.x, y - first->origin.y))
            return colour;
    }
    for (const auto &output : picked) {
        if (!output->overlay.isCaptureShown())
            continue;
        if (auto colour = output->capture.colourAt(x - output->origin.x, y - output->origin.y))
            return colour;
    }
    return std::nullopt;
}

// Keeps the order of picked, because PickAim uses a spot's output as an index into both lists.
std::vector<StepOutput> stepOutputs(const std::vector<std::unique_ptr<PickedOutput>> &picked)
{
    std::vector<StepOutput> places;
    for (const auto &each : picked) {
        places.push_back({each->place.layoutX, each->place.layoutY, each->overlay.width(), each->overlay.height(),
                          each->capture.width(), each->capture.height()});
    }
    return places;
}

} // namespace desktop
