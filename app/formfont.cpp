// SPDX-License-Identifier: MIT
#include "formfont.h"

#include "screendpi.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QWidget>

#include <cmath>

namespace {

constexpr qreal kPointStep = 0.5;
constexpr qreal kPointsPerInch = 72.0;
// No label fits a larger font even at the lowest sane resolution (the radio
// buttons are 17 pixels high): the search starts no higher.
constexpr qreal kLargestSearchedPointSize = 72.0;

// The indicator, the gap after it and the text, as the style lays them out.
bool radioTextFits(const QRadioButton *button, const QFontMetrics &metrics)
{
    const QStyle *style = button->style();
    const int needed = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, button)
        + style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, button)
        + metrics.horizontalAdvance(button->text());
    return needed <= button->width() && metrics.height() <= button->height();
}

// The title's place as the style computes it for these metrics, within the box.
bool titleFits(const QGroupBox *box, const QFontMetrics &metrics)
{
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.fontMetrics = metrics;
    option.text = box->title();
    option.textAlignment = box->alignment();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (box->isFlat())
        option.features |= QStyleOptionFrame::Flat;
    const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    return box->rect().contains(label);
}

bool everyTextFits(const QWidget *form, const QFont &font)
{
    const QFontMetrics metrics(font);
    const auto buttons = form->findChildren<QRadioButton *>();
    for (const QRadioButton *button : buttons) {
        if (!radioTextFits(button, metrics))
            return false;
    }
    const auto boxes = form->findChildren<QGroupBox *>();
    for (const QGroupBox *box : boxes) {
        if (!titleFits(box, metrics))
            return false;
    }
    return true;
}

// A font of the given size in points as the form is drawn: at a resolution
// outside the sane range, in the pixels those points take at the standard one.
QFont sizedFont(QFont font, qreal points, bool saneDpi)
{
    if (saneDpi)
        font.setPointSizeF(points);
    else
        font.setPixelSize(qMax(1, qRound(points * kStandardDpi / kPointsPerInch)));
    return font;
}

} // namespace

void fitFormFont(QWidget *form)
{
    const QFont inherited = form->font();
    const qreal dpi = form->logicalDpiY();
    const bool saneDpi = isSaneDpi(dpi);
    // A font given in pixels has no point size: its size in points here.
    qreal start = inherited.pointSizeF() > 0 ? inherited.pointSizeF()
                                             : inherited.pixelSize() * kPointsPerInch / (saneDpi ? dpi : kStandardDpi);
    const QFont atStart = saneDpi ? inherited : sizedFont(inherited, start, false);
    if (everyTextFits(form, atStart) || start <= kMinimumFormPointSize) {
        if (!saneDpi)
            form->setFont(atStart);
        return;
    }
    start = qMin(start, kLargestSearchedPointSize);
    // Steps of half a point down from the start, the last one at the minimum:
    // the fewest steps down with which everything fits, found by halving.
    // Step `fitting` fits (or is the minimum), step `clipping` does not.
    auto sizeAt = [&](int step) { return qMax(kMinimumFormPointSize, start - step * kPointStep); };
    int clipping = 0;
    int fitting = int(std::ceil((start - kMinimumFormPointSize) / kPointStep));
    while (fitting - clipping > 1) {
        const int middle = (clipping + fitting) / 2;
        if (everyTextFits(form, sizedFont(inherited, sizeAt(middle), saneDpi)))
            fitting = middle;
        else
            clipping = middle;
    }
    form->setFont(sizedFont(inherited, sizeAt(fitting), saneDpi));
}
