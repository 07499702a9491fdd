// SPDX-License-Identifier: MIT
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

// A headless sway of a test's own, next to the session's, for a test that
// ends a compositor under a connection: the session's stays.
class OwnSway
{
public:
    ~OwnSway()
    {
        if (sway.state() != QProcess::NotRunning) {
            sway.kill();
            sway.waitForFinished();
        }
    }

    // Starts it; true once its Wayland socket is there. display() names it.
    bool start()
    {
        if (!folder.isValid())
            return false;
        const QString config = folder.filePath(QStringLiteral("sway.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly) || file.write("xwayland disable\n") < 0)
            return false;
        file.close();
        const QSet<QString> before = sockets();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("SWAYSOCK"));
        sway.setProcessEnvironment(environment);
        sway.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sway.setStandardOutputFile(QProcess::nullDevice());
        sway.start(QStringLiteral("sway"), {QStringLiteral("--config"), config});
        if (!sway.waitForStarted())
            return false;
        constexpr int kStartMs = 20000;
        if (!QTest::qWaitFor([&] { return sockets().size() > before.size() || sway.state() != QProcess::Running; },
                             kStartMs))
            return false;
        const QSet<QString> added = sockets() - before;
        if (sway.state() != QProcess::Running || added.size() != 1)
            return false;
        name = added.begin()->toUtf8();
        return true;
    }

    // Its WAYLAND_DISPLAY.
    QByteArray display() const { return name; }

    // Ends it at once, as a compositor that crashes.
    bool kill()
    {
        sway.kill();
        return sway.waitForFinished();
    }

    // Runs made() with WAYLAND_DISPLAY naming this sway, so that what it
    // connects connects here.
    template <typename Make>
    auto connected(Make made)
    {
        const QByteArray session = qgetenv("WAYLAND_DISPLAY");
        qputenv("WAYLAND_DISPLAY", name);
        auto result = made();
        qputenv("WAYLAND_DISPLAY", session);
        return result;
    }

private:
    // The Wayland sockets in the runtime folder.
    static QSet<QString> sockets()
    {
        const QDir runtime(qEnvironmentVariable("XDG_RUNTIME_DIR"));
        const QStringList names = runtime.entryList({QStringLiteral("wayland-*")}, QDir::System);
        QSet<QString> found;
        for (const QString &each : names) {
            if (!each.endsWith(QLatin1String(".lock")))
                found.insert(each);
        }
        return found;
    }

    QTemporaryDir folder;
    QProcess sway;
    QByteArray name;
};
