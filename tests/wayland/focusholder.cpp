// SPDX-License-Identifier: MIT
// focusholder: a plain window of another program that takes the keyboard
// focus, as the program a user works in while sampling. Prints a line
// "active" whenever it gets the focus and "inactive" whenever it loses it,
// and stays until it is ended.
#include <QApplication>
#include <QWidget>

#include <cstdio>

class FocusHolder : public QWidget
{
protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
            std::puts(event->type() == QEvent::WindowActivate ? "active" : "inactive");
            std::fflush(stdout);
        }
        return QWidget::event(event);
    }
};

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    FocusHolder window;
    window.setWindowTitle(QStringLiteral("Focus holder"));
    window.resize(300, 200);
    window.show();
    window.activateWindow();
    return application.exec();
}
