// SPDX-License-Identifier: MIT
// What a screen cast asks of PipeWire for its frames: the pixel layouts it
// reads, the sizes and rate it takes, and buffers it can map.
#pragma once

#include <spa/param/video/raw.h>
#include <spa/pod/builder.h>

#include <cstdint>

struct pw_stream;

namespace desktop {

// Every layout read takes four bytes a pixel.
constexpr int kBytesPerPixel = 4;

// A 32-bit layout a compositor offers for screen casts, and where red, green
// and blue sit in each pixel's four bytes.
struct PixelLayout {
    spa_video_format format;
    int red;
    int green;
    int blue;
};

// The layout of a format that the cast offered; nullptr for any other.
const PixelLayout *pixelLayoutOf(std::uint32_t format);

// The formats a stream offers to take, built into builder: raw video in
// every layout read, of any size up to the largest, as the screen changes
// but no more often than the preview reads it.
const spa_pod *offeredFormat(spa_pod_builder &builder);

// Once the format is fixed: asks for buffers in memory this process can map
// (no DMA-BUF, which would need a GPU to read back) and for cursor metadata.
void askForMappableBuffers(pw_stream *stream);

} // namespace desktop
