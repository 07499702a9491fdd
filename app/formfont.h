// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

class QWidget;

// The smallest point size the form is shrunk to: the size of the small print
// that desktops already use for captions (7 pt is about 9 pixels at 96 dpi),
// still legible for the short labels of the option groups.
constexpr qreal kMinimumFormPointSize = 7.0;

// The form's pixel geometry is fixed and was laid out for the Windows default
// font. When a radio button's or a group box title's text would be clipped in
// the font the form inherits, gives the form the largest smaller font (in half
// points, not below kMinimumFormPointSize) with which every such text fits,
// found in a handful of measurements. Leaves the form alone when everything
// fits already. At a resolution outside the sane range (screendpi.h) the
// sizes are taken in the pixels they have at the standard resolution.
void fitFormFont(QWidget *form);
