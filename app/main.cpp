// SPDX-License-Identifier: MIT
#include "commandclient.h"
#include "commandline.h"
#include "mainwindow.h"
#include "platformchoice.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    const CommandLine commandLine = CommandLine::parse(argumentsOf(argc, argv));
    if (commandLine.mode != CommandLine::Mode::RunWindow)
        return runCommandLine(commandLine, argc, argv);

    preferNativeWayland();
    // Nothing here draws with OpenGL.
    avoidOpenGl();

    QApplication application(argc, argv);
    // Lets desktops match the window to its launcher entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Huesnap"));
    MainWindow window;
    window.show();
    return application.exec();
}
