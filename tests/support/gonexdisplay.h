// SPDX-License-Identifier: MIT
#pragma once

// A display whose X server has ended, and which no other X server can take
// while this object lives. X servers started with -displayfd take the lowest
// free number, so a number just freed goes to the next server anyone starts
// (another test beside this one): a client sent to the "gone" display would
// find a live one.

#include "privatexserver.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class GoneXDisplay
{
public:
    GoneXDisplay()
    {
        // Between the end of the server and the reservation another server
        // may take the number; then try with another server.
        for (int attempt = 0; attempt < kAttempts && name.isEmpty(); ++attempt) {
            PrivateXServer server(24);
            if (!server.isRunning())
                continue;
            const QString display = server.display();
            server.stop();
            if (reserve(display))
                name = display;
        }
    }

    ~GoneXDisplay()
    {
        if (holder >= 0)
            ::close(holder);
    }

    GoneXDisplay(const GoneXDisplay &) = delete;
    GoneXDisplay &operator=(const GoneXDisplay &) = delete;

    bool isValid() const { return !name.isEmpty(); }
    QString display() const { return name; }

private:
    // X servers on Linux listen on an abstract socket of the display's name
    // as well as on the file in /tmp/.X11-unix, and pass over a number whose
    // abstract name is bound. Bound but not listening, it refuses a client as
    // the ended server's file does.
    bool reserve(const QString &display)
    {
        const QByteArray path = "/tmp/.X11-unix/X" + display.mid(1).toLatin1();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (std::size_t(path.size()) + 1 > sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path + 1, path.constData(), std::size_t(path.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::size_t(path.size()));
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0) {
            ::close(fd);
            return false;
        }
        holder = fd;
        return true;
    }

    static constexpr int kAttempts = 5;

    QString name;
    int holder = -1;
};
