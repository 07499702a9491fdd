// SPDX-License-Identifier: MIT
// Where each stream's frame lies among the physical pixels of all streams.
#include "pipewireframes_p.h"

namespace desktop {

namespace {

// A monitor's scale as the exact fraction of frame pixels per layout unit.
struct Scale {
    std::int64_t pixels;
    std::int64_t units;
};

bool isLarger(const Scale &a, const Scale &b)
{
    return a.pixels * b.units > b.pixels * a.units;
}

// Rounds towards minus infinity, also for monitors left of or above the origin.
int scaledDown(int position, const Scale &scale)
{
    const std::int64_t product = std::int64_t(position) * scale.pixels;
    std::int64_t quotient = product / scale.units;
    if (product % scale.units != 0 && product < 0)
        --quotient;
    return int(quotient);
}

} // namespace

// The portal places monitors in layout coordinates, while frames and cursor
// metadata come in physical pixels: with fractional scaling a monitor at
// scale 2 takes twice as many pixels in its frames as units on the layout.
// Every position is multiplied by the largest scale among the streams, so
// each monitor's frame fits into its layout rectangle grown by that factor,
// and grown rectangles stay apart as the layout's were. Exact fractions,
// positions rounded down, and the larger of the width and height ratios keep
// that true for fractional scales and rounded logical sizes, to the pixel.
// A stream whose sizes are not known yet counts as scale 1.
std::vector<Point> PipeWireFrames::physicalOrigins(const std::vector<Stream> &streams,
                                                    const std::vector<Size> &frames)
{
    Scale largest{1, 1};
    for (std::size_t i = 0; i < streams.size() && i < frames.size(); ++i) {
        const Stream &place = streams[i];
        if (place.width <= 0 || place.height <= 0 || frames[i].width <= 0 || frames[i].height <= 0)
            continue;
        for (const Scale &scale : {Scale{frames[i].width, place.width}, Scale{frames[i].height, place.height}}) {
            if (isLarger(scale, largest))
                largest = scale;
        }
    }
    std::vector<Point> origins;
    origins.reserve(streams.size());
    for (const Stream &place : streams)
        origins.push_back({scaledDown(place.x, largest), scaledDown(place.y, largest)});
    return origins;
}

void PipeWireFrames::Private::placeStreams()
{
    std::vector<Stream> places;
    std::vector<Size> frameSizes;
    for (const auto &state : streams) {
        places.push_back(state->place);
        frameSizes.push_back({state->width, state->height});
    }
    const std::vector<Point> origins = physicalOrigins(places, frameSizes);
    for (std::size_t i = 0; i < streams.size(); ++i)
        streams[i]->origin = origins[i];
}

} // namespace desktop
