// SPDX-License-Identifier: MIT
#include "mousedetectwidget.h"

#include <QMouseEvent>
#include <QPalette>

MouseDetectWidget::MouseDetectWidget(QWidget *parent)
    : QWidget(parent)
    , pressPosition(0, 0)
    , mousePressed(false)
{
}

void MouseDetectWidget::setFillColor(QColor color)
{
    // Hatching, which no screen colour looks like, says "no colour" where a
    // plain grey or white would pass for one.
    static const QColor kNoColorLines(96, 96, 96);
    QPalette fill = palette();
    fill.setBrush(QPalette::All, QPalette::Window,
                  color.isValid() ? QBrush(color, Qt::SolidPattern) : QBrush(kNoColorLines, Qt::BDiagPattern));
    setAutoFillBackground(true);
    setPalette(fill);
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
void MouseDetectWidget::enterEvent(QEnterEvent *event)
#else
void MouseDetectWidget::enterEvent(QEvent *event)
#endif
{
    QWidget::enterEvent(event);
    emit mouseEnter();
}

void MouseDetectWidget::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    emit mouseLeave();
}

// Both handlers keep the event accepted, so clicks on the swatch never reach
// the window behind it.
void MouseDetectWidget::mousePressEvent(QMouseEvent *event)
{
    pressPosition = event->pos();
    mousePressed = true;
}

void MouseDetectWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (!mousePressed || event->pos() != pressPosition)
        return;

    emit mouseClicked();
    switch (event->button()) {
    case Qt::LeftButton:
        emit mouseClickedLeft();
        break;
    case Qt::RightButton:
        emit mouseClickedRight();
        break;
    case Qt::MiddleButton:
        emit mouseClickedMiddle();
        break;
    default:
        break;
    }
}
