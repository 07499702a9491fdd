// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

// The resolution Qt and Windows draw at without scaling.
constexpr qreal kStandardDpi = 96.0;

// The resolutions the program believes: desktops at 50 % to 500 % of the
// standard one. A screen that reports no size (0 x 0 mm, as some virtual and
// remote displays do) or an absurd one gives Qt a resolution far outside.
constexpr qreal kLowestSaneDpi = 48.0;
constexpr qreal kHighestSaneDpi = 480.0;

constexpr bool isSaneDpi(qreal dpi)
{
    return dpi >= kLowestSaneDpi && dpi <= kHighestSaneDpi; // false for NaN too
}
