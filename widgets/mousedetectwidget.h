// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QPoint>
#include <QWidget>

class QMouseEvent;

// The colour swatch: fills itself with one solid colour and turns raw mouse
// events into click signals. A click is a press and a release on the same pixel.
class MouseDetectWidget : public QWidget
{
    Q_OBJECT

public:
    explicit MouseDetectWidget(QWidget *parent = nullptr);

signals:
    void mouseEnter();
    void mouseLeave();
    void mouseClicked();
    void mouseClickedRight();
    void mouseClickedLeft();
    void mouseClickedMiddle();

public slots:
    // An invalid colour shows that there is no colour: hatched, not filled.
    void setFillColor(QColor color);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    void enterEvent(QEnterEvent *event) override;
#else
    void enterEvent(QEvent *event) override;
#endif
    void leaveEvent(QEvent *event) override;

private:
    QPoint pressPosition;
    bool mousePressed;
};
