// SPDX-License-Identifier: MIT
#include "commandclient.h"
#include "commandline.h"
#include "commandserver.h"
#include "displaysetup.h"
#include "formreport.h"
#include "mainwindow.h"
#include "platformchoice.h"
#include "quitsignals.h"
#include "sessionclaim.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    const CommandLine commandLine = CommandLine::parse(argumentsOf(argc, argv));
    if (commandLine.mode != CommandLine::Mode::RunWindow)
        return runCommandLine(commandLine, argc, argv);

    // What the environment says about the desktop, read once before Qt
    // starts; once it runs, desktop::currentDesktop() says the rest.
    const desktop::Session session = desktop::readSession();
    preferNativeWayland(session);
    if (!prepareDisplay(session, argc > 0 ? argv[0] : nullptr))
        return kExitNoDisplay;
    // Nothing here draws with OpenGL.
    avoidOpenGl(session);

    QApplication application(argc, argv);
    // One Huesnap per session: a second start brings the first one's window
    // to the front instead of opening a deaf second one.
    switch (claimSession()) {
    case SessionClaim::Claimed:
    case SessionClaim::NoCommands:
        break;
    case SessionClaim::HandedOver:
        printCommandLine(QCoreApplication::translate("CommandLine",
                                                     "Huesnap already runs in this session; its window was brought to "
                                                     "the front"));
        return kExitDone;
    case SessionClaim::NoAnswer:
        printCommandLine(QCoreApplication::translate("CommandLine",
                                                     "another Huesnap holds this session but does not answer; not "
                                                     "starting a second one"));
        return kExitNoInstance;
    }
    // Lets desktops match the window to its launcher entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Huesnap"));
    MainWindow window;
    // A logout or kill ends Huesnap as closing its window does: the hotkeys
    // and the command socket are given back on the way out.
    const QuitSignals quitSignals([&window] {
        window.close();
        QCoreApplication::quit();
    });
    window.show();
    if (qEnvironmentVariableIsSet(kFormReportVariable))
        reportFormWhenShown(&window);
    return application.exec();
}
