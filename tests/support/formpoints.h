// SPDX-License-Identifier: MIT
#pragma once

// Where the program's form puts its widgets, in window coordinates, read off
// the form itself: end-to-end tests click the real window where it shows a
// widget, not at pixel positions copied from the form.
//
// A test that includes this header lists it among its sources, so that
// AUTOUIC sees the form header it needs.

#include "ui_mainwindow.h"

#include <QLayout>
#include <QMainWindow>

class FormPoints
{
public:
    FormPoints()
    {
        form.setupUi(&window);
        // Places the central widget as the shown window will.
        window.layout()->activate();
    }

    // The centre of a widget.
    QPoint centreOf(const char *objectName) const { return rectOf(objectName).center(); }

    // A radio button's indicator: the square of the button's height at its
    // left end, where styles draw it.
    QPoint indicatorOf(const char *objectName) const
    {
        const QRect button = rectOf(objectName);
        return button.topLeft() + QPoint(button.height() / 2, button.height() / 2);
    }

private:
    QRect rectOf(const char *objectName) const
    {
        const QWidget *widget = window.findChild<QWidget *>(QLatin1String(objectName));
        return widget ? QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size()) : QRect();
    }

    QMainWindow window;
    Ui_MainWindow form;
};
