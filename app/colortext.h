// SPDX-License-Identifier: MIT
#ifndef COLORTEXT_H
#define COLORTEXT_H

#include <QString>

class QColor;

// Channel order and where the alpha piece goes.
enum class ColorFormat { RGB, BGR, RGBA, BGRA, ARGB, ABGR };

// Number notation with its prefix and separator: ff8000, #ff8000, 0xff8000,
// 0xff, 0x80, 0x00 / 255, 128, 000 / 1.000000, 0.501961, 0.000000.
enum class ColorRepresentation { Hex, HashtagHex, ZeroXHex, Comma0xHex, CommaDec, CommaFloat };

// The one-line ASCII text that a sampled colour becomes. Only red, green and
// blue are read; the alpha piece is always full opacity. The text is the same
// in every locale (full stop as decimal separator).
QString colorText(const QColor &color, ColorFormat format, ColorRepresentation representation);

#endif // COLORTEXT_H
