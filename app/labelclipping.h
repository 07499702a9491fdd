// SPDX-License-Identifier: MIT
#pragma once

// Which of the form's labels are drawn clipped: a radio button's text that
// runs past the button, a group box title wider than its box. At the window's
// scale, so that a scaled form is judged in the pixels it really shows.

#include <QGroupBox>
#include <QImage>
#include <QRadioButton>
#include <QStringList>
#include <QWidget>

#include <cmath>

namespace labelclipping {

// Draws the button on a canvas wider than itself, as the style draws it: any
// ink right of its real width is text that the real button clips.
inline bool drawnWhole(QRadioButton *button)
{
    const QSize real = button->size();
    const qreal scale = button->devicePixelRatioF();
    constexpr int kRoom = 300;
    button->resize(real.width() + kRoom, real.height());
    QImage canvas(button->size() * scale, QImage::Format_ARGB32);
    canvas.setDevicePixelRatio(scale);
    canvas.fill(Qt::transparent);
    button->render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);
    button->resize(real);
    const int edge = int(std::ceil(real.width() * scale));
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = edge; x < canvas.width(); ++x) {
            if (qAlpha(canvas.pixel(x, y)) != 0)
                return false;
        }
    }
    return true;
}

// The style's own least size for the title, against the box's fixed width.
inline bool titleWhole(const QGroupBox *box)
{
    return box->minimumSizeHint().width() <= box->width();
}

// Every clipped label, by object name; empty when all are whole.
inline QStringList clippedLabels(QWidget *form)
{
    QStringList clipped;
    for (QRadioButton *button : form->findChildren<QRadioButton *>()) {
        if (!drawnWhole(button))
            clipped << button->objectName();
    }
    for (const QGroupBox *box : form->findChildren<QGroupBox *>()) {
        if (!titleWhole(box))
            clipped << box->objectName();
    }
    return clipped;
}

} // namespace labelclipping
