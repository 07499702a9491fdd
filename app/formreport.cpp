// SPDX-License-Identifier: MIT
#include "formreport.h"

#include "labelclipping.h"

#include <QFontInfo>
#include <QMainWindow>
#include <QRadioButton>
#include <QTimer>

#include <cstdio>

// Describes in one line how the window came out, and queues that line for the standard output; a
// form without a radio button reports height 0.
QString formReport(QMainWindow *window)
{
    QWidget *form = window->centralWidget();
    const QRadioButton *radio = form->findChild<QRadioButton *>();
    return QStringLiteral("scale=%1 size=%2x%3 fontpx=%4 radioheight=%5 clipped=%6")
        .arg(window->devicePixelRatioF())
        .arg(window->width())
        .arg(window->height())
        .arg(QFontInfo(form->font()).pixelSize())
        .arg(radio ? radio->height() : 0)
        .arg(labelclipping::clippedLabels(form).join(QLatin1Char(',')));
}

void reportFormWhenShown(QMainWindow *window)
{
    // Runs from the event loop, not during this call; with window as context, it is dropped if the
    // window is destroyed first.
    QTimer::singleShot(0, window, [window] {
        std::fputs(qPrintable(formReport(window) + QLatin1Char('\n')), stdout);
        std::fflush(stdout);
    });
}
