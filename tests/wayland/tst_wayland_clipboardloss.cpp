// SPDX-License-Identifier: MIT
// A paste under way when the compositor's connection goes: the clipboard's
// text is set from the background on a sway of the test's own, a program
// asks for it through data-control, and that sway is ended (as a compositor
// that crashes) while the text waits in the pipe. The pipe needs no
// compositor: the reader gets the whole text, not a text cut short that it
// could not tell from a whole one.
#include "clipboardwriter.h"
#include "datacontrolreader.h"
#include "desktopservices.h"
#include "logcapture.h"
#include "ownsway.h"

#include <QScopeGuard>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <optional>

class TestWaylandClipboardLoss : public QObject
{
    Q_OBJECT

private slots:
    void pasteUnderWayOutlivesTheConnection();
};

void TestWaylandClipboardLoss::pasteUnderWayOutlivesTheConnection()
{
    OwnSway sway;
    QVERIFY(sway.start());
    LogCapture log;
    // The clipboard is set on the test's sway; the test's window, if any,
    // stays on the session's.
    auto writer = sway.connected([] {
        return std::make_unique<ClipboardWriter>(desktop::ClipboardRoute::Background, nullptr);
    });
    QVERIFY(writer->worksFromBackground());
    auto asker = sway.connected([] { return std::make_unique<DataControlReader>(); });
    QVERIFY(asker->isOpen());

    // 1 MiB, sixteen times what a pipe holds.
    const QString text(1 << 20, QLatin1Char('x'));
    std::optional<bool> taken;
    writer->setText(text, [&taken](bool set) { taken = set; });
    QTRY_VERIFY(taken.has_value());
    QVERIFY(*taken);

    const int fd = asker->request();
    QVERIFY(fd >= 0);
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    QVERIFY(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) == 0);
    // Huesnap has filled the pipe and waits for room.
    QTRY_VERIFY(hasData(fd));

    QVERIFY(sway.kill());
    QTRY_COMPARE(log.count(QtWarningMsg, QStringLiteral("Lost the connection that set the clipboard")), 1);
    QVERIFY(!writer->worksFromBackground());

    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT(readToNow(fd, received), desktop::kClipboardReaderStallMs);
    QCOMPARE(received.size(), text.size());
    QCOMPARE(received, text.toUtf8());
}

QTEST_MAIN(TestWaylandClipboardLoss)
#include "tst_wayland_clipboardloss.moc"
