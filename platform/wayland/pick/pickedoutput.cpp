// SPDX-License-Identifier: MIT
// The outputs of a pick placed in the physical pixels of the whole layout.
#include "pickedoutput.h"

#include "wayland/pipewireframes.h"

namespace desktop {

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
    const std::vector<Point> origins = PipeWireFrames::physicalOrigins(places, frames);
    for (std::size_t i = 0; i < picked.size() && i < origins.size(); ++i)
        picked[i]->origin = origins[i];
}

} // namespace desktop
