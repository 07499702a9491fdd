// SPDX-License-Identifier: MIT
// The pick's keys and the pixel steps of the arrow keys.
#include "pickkeys.h"

#include "shmpixels.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <cmath>

namespace desktop {

namespace {

// How far past an edge, in logical pixels, the next output is looked for:
// less than any physical pixel at the scales a compositor offers.
constexpr double kPastEdge = 1.0 / 1024;

// Keeps zero and negative sizes away from the scaling between logical and physical pixels; a
// default StepOutput, all zeros, fails it.
bool isUsable(const StepOutput &output)
{
    return output.width > 0 && output.height > 0 && output.frameWidth > 0 && output.frameHeight > 0;
}

// The output whose place holds the layout point, but the one left.
std::optional<std::size_t> outputAt(const std::vector<StepOutput> &outputs, std::size_t left, double x, double y)
{
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const StepOutput &each = outputs[i];
        if (i == left || !isUsable(each))
            continue;
        // The right and bottom edges are exclusive: with outputs at 0 and 1920, each 1920 wide, x
        // = 1920 belongs to the second only. Where places overlap, the first in the list wins.
        if (x >= each.layoutX && x < each.layoutX + each.width && y >= each.layoutY && y < each.layoutY + each.height)
            return i;
    }
    return std::nullopt;
}

// Within the capture a step just adds to the pixel. Past its edge the way goes through layout
// coordinates, the only ones two outputs of different scales share. The caller has checked that
// from.output is in the list and usable.
PickSpot stepOnce(const std::vector<StepOutput> &outputs, PickSpot from, int dx, int dy)
{
    const StepOutput &output = outputs[from.output];
    const Point next{from.pixel.x + dx, from.pixel.y + dy};
    if (next.x >= 0 && next.x < output.frameWidth && next.y >= 0 && next.y < output.frameHeight)
        return {from.output, next};
    // Past the edge: the same place in the layout, just beyond it.
    double x = 0;
    double y = 0;
    // Starting from the pixel's middle keeps the place along the edge: row 300 of a 1620 pixel
    // capture shown 1080 high gives 300.5 * 1080 / 1620, about 200.33, below the output's top.
    spotCentre(output, from.pixel, x, y);
    x += output.layoutX;
    y += output.layoutY;
    // The axis of the step is set from the edge itself, not from the pixel. Going left from an
    // output at 1920 gives 1920 - 1/1024, which lies inside a neighbour that spans 0 to 1920.
    if (dx > 0)
        x = output.layoutX + output.width + kPastEdge;
    else if (dx < 0)
        x = output.layoutX - kPastEdge;
    if (dy > 0)
        y = output.layoutY + output.height + kPastEdge;
    else if (dy < 0)
        y = output.layoutY - kPastEdge;
    const std::optional<std::size_t> across = outputAt(outputs, from.output, x, y);
    if (!across)
        return from;
    const StepOutput &other = outputs[*across];
    // Taking off the neighbour's origin makes the point local to it, and its own sizes then turn
    // that into one of its physical pixels.
    return {*across,
            {framePixelAt(x - other.layoutX, other.width, other.frameWidth),
             framePixelAt(y - other.layoutY, other.height, other.frameHeight)}};
}

} // namespace

// The keypad's arrows count only as the keysyms they send with Num Lock off; with it on they send
// digits, which fall to None.
PickKey pickKeyOf(std::uint32_t keysym)
{
    switch (keysym) {
    case XKB_KEY_Escape:
        return PickKey::Cancel;
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter:
    case XKB_KEY_space:
    case XKB_KEY_KP_Space:
        return PickKey::Take;
    case XKB_KEY_Up:
    case XKB_KEY_KP_Up:
        return PickKey::Up;
    case XKB_KEY_Left:
    case XKB_KEY_KP_Left:
        return PickKey::Left;
    case XKB_KEY_Right:
    case XKB_KEY_KP_Right:
        return PickKey::Right;
    case XKB_KEY_Down:
    case XKB_KEY_KP_Down:
        return PickKey::Down;
    default:
        return PickKey::None;
    }
}

PickSpot stepPickSpot(const std::vector<StepOutput> &outputs, PickSpot from, int dx, int dy, int steps)
{
    // One check is enough for all the steps: stepOnce() moves only onto outputs that outputAt()
    // found in the list and usable.
    if (from.output >= outputs.size() || !isUsable(outputs[from.output]))
        return from;
    dx = std::clamp(dx, -1, 1);
    dy = std::clamp(dy, -1, 1);
    // Single steps let a long one cross an edge on its way. From column 1915 of 1920, ten to the
    // right take four to reach 1919, the fifth crosses, and the last five count in the neighbour's
    // pixels. A count of zero or less returns the spot as it came.
    for (int i = 0; i < steps; ++i)
        from = stepOnce(outputs, from, dx, dy);
    return from;
}

std::optional<PickSpot> spotAt(const std::vector<StepOutput> &outputs, std::size_t output, double x, double y)
{
    if (output >= outputs.size() || !isUsable(outputs[output]))
        return std::nullopt;
    const StepOutput &place = outputs[output];
    return PickSpot{output,
                    {framePixelAt(x, place.width, place.frameWidth), framePixelAt(y, place.height, place.frameHeight)}};
}

void spotCentre(const StepOutput &output, Point pixel, double &x, double &y)
{
    // The half makes it the pixel's middle: pixel 0 of a 3840 wide capture on a 1920 wide output
    // lies at 0.5 * 1920 / 3840 = 0.25. The test against zero matters for offsetTo(), which does
    // not ask isUsable() first.
    x = output.frameWidth > 0 ? (pixel.x + 0.5) * output.width / output.frameWidth : 0;
    y = output.frameHeight > 0 ? (pixel.y + 0.5) * output.height / output.frameHeight : 0;
}

std::optional<PickSpot> keyedSpot(const std::vector<StepOutput> &outputs, std::optional<PickSpot> from, PickKey key,
                                  bool shiftDown)
{
    // At most one of the two is set, so stepOnce() gets no diagonal from here. Take, Cancel and
    // None leave both at 0.
    const int dx = key == PickKey::Left ? -1 : key == PickKey::Right ? 1 : 0;
    const int dy = key == PickKey::Up ? -1 : key == PickKey::Down ? 1 : 0;
    if ((dx == 0 && dy == 0) || outputs.empty())
        return std::nullopt;
    // The step is still made from the middle: on a 1920 x 1080 capture, Right without Shift and
    // without a spot lands on 961, 540.
    const PickSpot start = from.value_or(PickSpot{0, {outputs[0].frameWidth / 2, outputs[0].frameHeight / 2}});
    return stepPickSpot(outputs, start, dx, dy, shiftDown ? kPickShiftStep : kPickStep);
}

Point offsetTo(const std::vector<StepOutput> &outputs, std::size_t at, double x, double y, PickSpot spot)
{
    if (at >= outputs.size() || spot.output >= outputs.size())
        return {0, 0};
    const StepOutput &there = outputs[spot.output];
    double spotX = 0;
    double spotY = 0;
    spotCentre(there, spot.pixel, spotX, spotY);
    // Both points are taken into the layout before subtracting, so they may be on different
    // outputs. From x = 1919.5 on an output at 0 to pixel 0 of one at 1920 with scale 1, it is
    // 1920 + 0.5 - 0 - 1919.5 = 1.
    return {int(std::lround(there.layoutX + spotX - outputs[at].layoutX - x)),
            int(std::lround(there.layoutY + spotY - outputs[at].layoutY - y))};
}

} // namespace desktop
