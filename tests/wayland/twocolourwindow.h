// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QPainter>
#include <QWidget>

// A native window, left half one colour, right half another: the known
// picture the Wayland tests and the benchmark point at.
inline const QColor kLeftColour(200, 30, 40);
inline const QColor kRightColour(20, 160, 90);

class TwoColourWindow : public QWidget
{
public:
    explicit TwoColourWindow(const QColor &left = kLeftColour, const QColor &right = kRightColour)
        : left(left)
        , right(right)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, width() / 2, height()), left);
        painter.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), right);
    }

private:
    const QColor left;
    const QColor right;
};
