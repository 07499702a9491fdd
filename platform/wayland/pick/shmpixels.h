// SPDX-License-Identifier: MIT
#pragma once

// The pixels of a compositor's shared-memory frame, and where a point on a
// scaled surface falls among them: the arithmetic of the wlroots pick, kept
// apart from the protocol so that it can be checked on its own.

#include "desktopservices.h"
#include "wayland/client/shmbuffer.h"

#include <wayland-client-protocol.h>

#include <cstddef>
#include <cstdint>

namespace desktop {

// True for the wl_shm formats that toXrgb8888 reads: the 8-bit ones with red
// first or blue first, with or without alpha, and their 10-bit kin.
bool isReadableShmFormat(std::uint32_t shmFormat);

// True for the 8-bit formats among them, which carry a screen's colours
// without rounding.
bool isEightBitShmFormat(std::uint32_t shmFormat);

// Whether the value is one of wl_output's eight transforms (normal, turned
// by 90, 180 or 270 degrees, and each of those flipped).
bool isOutputTransform(std::int32_t transform);

// Whether an output of that transform is turned a quarter: its upright
// picture is as wide as its frames are high, and as high as they are wide.
bool swapsSides(std::int32_t transform);

// A screencopy frame comes in the output's own buffer orientation, its
// transform applied to the picture the user sees. The pixel of a
// frameWidth x frameHeight frame that shows the upright picture's pixel
// upright (whose size is the frame's, with the sides swapped where
// swapsSides). An upright pixel outside the picture gives one outside the
// frame; an unknown transform is taken as normal.
Point framePixelOf(Point upright, int frameWidth, int frameHeight, std::int32_t transform);

// Copies a width x height frame of shmFormat (rows stride bytes apart, the
// bottom row first when yInverted) into opaque XRGB8888 words, top row first,
// upright: turned back by the output's transform (see framePixelOf), so
// that target holds height x width words where swapsSides. False for a
// format that isReadableShmFormat refuses, a size that frameBytes refuses
// or a transform that isOutputTransform refuses; target is then untouched.
bool toXrgb8888(const void *source, int width, int height, int stride, std::uint32_t shmFormat, bool yInverted,
                std::uint32_t *target, std::int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL);

// The colour of one XRGB8888 word.
Rgb rgbOfXrgb8888(std::uint32_t word);

// The frame pixel (0 .. frameSize - 1) under a point surfaceCoordinate on a
// surface of surfaceSize logical pixels that shows a frame of frameSize
// physical ones. The compositor rounds a fractional scale's logical size to
// whole pixels; the scale is taken as the nearest 1/120 that explains it, so
// that the far edge does not drift by a pixel.
int framePixelAt(double surfaceCoordinate, int surfaceSize, int frameSize);

} // namespace desktop
