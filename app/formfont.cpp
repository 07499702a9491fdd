// SPDX-License-Identifier: MIT
#include "formfont.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QWidget>

namespace {

constexpr qreal kPointStep = 0.5;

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

} // namespace

void fitFormFont(QWidget *form)
{
    const QFont inherited = form->font();
    if (everyTextFits(form, inherited))
        return;
    // A font given in pixels has no point size; its size in points on this
    // screen is where the search starts.
    const qreal start = inherited.pointSizeF() > 0 ? inherited.pointSizeF() : form->fontInfo().pointSizeF();
    if (start <= kMinimumFormPointSize)
        return;
    QFont smaller = inherited;
    qreal size = start;
    do {
        size = qMax(kMinimumFormPointSize, size - kPointStep);
        smaller.setPointSizeF(size);
    } while (size > kMinimumFormPointSize && !everyTextFits(form, smaller));
    form->setFont(smaller);
}
