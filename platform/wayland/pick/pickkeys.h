// SPDX-License-Identifier: MIT
// The keyboard during a pick of Huesnap's own: which keys do what, and the
// steps of one physical pixel that the arrow keys make over the captured
// outputs, from one output onto the next. No Wayland here.
#pragma once

#include "desktopservices.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace desktop {

enum class PickKey { None, Left, Right, Up, Down, Take, Cancel };

// What a key (its xkb keysym) does during a pick.
PickKey pickKeyOf(std::uint32_t keysym);

// Whether the key moves the pick; only these repeat while held.
constexpr bool isArrowKey(PickKey key)
{
    return key == PickKey::Left || key == PickKey::Right || key == PickKey::Up || key == PickKey::Down;
}

// Pixels an arrow key moves with Shift held, and without.
constexpr int kPickShiftStep = 10;
constexpr int kPickStep = 1;

// One output as the keyboard crosses it: its place and size in the layout
// (logical pixels), and the size of its capture (physical pixels).
struct StepOutput {
    int layoutX = 0;
    int layoutY = 0;
    int width = 0;
    int height = 0;
    int frameWidth = 0;
    int frameHeight = 0;
};

// A physical pixel of one output's capture.
struct PickSpot {
    std::size_t output = 0;
    Point pixel{0, 0};
};

// The spot steps times one physical pixel in the direction (dx, dy) (each
// -1, 0 or 1). Past an output's edge it goes onto the output that touches
// that edge at the same place in the layout; where none does, it stays at
// the edge. A spot on no output of the list is returned unchanged.
PickSpot stepPickSpot(const std::vector<StepOutput> &outputs, PickSpot from, int dx, int dy, int steps);

// The spot under a point of an output's surface (logical pixels).
std::optional<PickSpot> spotAt(const std::vector<StepOutput> &outputs, std::size_t output, double x, double y);

// Where the middle of the spot's pixel lies on its output's surface, in
// logical pixels.
void spotCentre(const StepOutput &output, Point pixel, double &x, double &y);

// Where an arrow key takes the pick from the spot (from the first output's
// middle where it stands on none): kPickShiftStep pixels with Shift held,
// kPickStep without. Nothing for a key that moves nothing.
std::optional<PickSpot> keyedSpot(const std::vector<StepOutput> &outputs, std::optional<PickSpot> from, PickKey key,
                                  bool shiftDown);

// How far the middle of the spot's pixel lies from the point (x, y) of
// output at (logical pixels of its surface), in whole logical pixels.
Point offsetTo(const std::vector<StepOutput> &outputs, std::size_t at, double x, double y, PickSpot spot);

} // namespace desktop
