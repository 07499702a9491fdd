// SPDX-License-Identifier: MIT
#include "logcapture.h"
#include "wayland/pipewireframes.h"

#include <QDeadlineTimer>
#include <QTemporaryFile>
#include <QTest>

#include <sys/socket.h>
#include <unistd.h>

// Where the cast's PipeWire side writes: its own lines and PipeWire's
// warnings go to the huesnap.pipewire category, none to the bare error
// output. No daemon is needed: the remote is a socket whose other end is
// already closed, and PipeWire is pointed at a configuration that does not
// exist, which it warns about.
class TestPipeWireLog : public QObject
{
    Q_OBJECT

private slots:
    void pipeWireWritesThroughItsCategory();
};

void TestPipeWireLog::pipeWireWritesThroughItsCategory()
{
    qunsetenv("PIPEWIRE_DEBUG");
    qputenv("PIPEWIRE_CONFIG_NAME", "huesnap-test-missing.conf");
    int pair[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ::close(pair[1]);

    QTemporaryFile errorOutput;
    QVERIFY(errorOutput.open());
    const int savedError = ::dup(STDERR_FILENO);
    QVERIFY(savedError >= 0);
    LogCapture log;
    ::dup2(errorOutput.handle(), STDERR_FILENO);
    bool ended = false;
    {
        desktop::PipeWireFrames frames(pair[0], {{42, 0, 0, 100, 100}});
        const QDeadlineTimer deadline(10000);
        while (frames.isRunning() && !deadline.hasExpired())
            QTest::qWait(10);
        ended = !frames.isRunning();
    }
    ::dup2(savedError, STDERR_FILENO);
    ::close(savedError);

    QVERIFY(ended);
    const QString written = QString::fromLocal8Bit(errorOutput.readAll());
    QVERIFY2(written.isEmpty(), qPrintable(written));
    QVERIFY2(log.count(QtWarningMsg, QStringLiteral("huesnap-test-missing.conf")) >= 1,
             qPrintable(log.lines(QtWarningMsg).join(QLatin1Char('\n'))));
    QVERIFY(log.count(QtInfoMsg, QStringLiteral("^PipeWire's core reported an error")) == 1);
    QVERIFY(log.count(QtDebugMsg, QStringLiteral("^Stream of node 42: .* -> ")) >= 1);
    QStringList categories = log.categories(QtWarningMsg) + log.categories(QtInfoMsg);
    categories.removeDuplicates();
    QCOMPARE(categories, QStringList{QStringLiteral("huesnap.pipewire")});
}

QTEST_GUILESS_MAIN(TestPipeWireLog)
#include "tst_pipewirelog.moc"
