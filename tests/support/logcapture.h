// SPDX-License-Identifier: MIT
#pragma once

// Every log line of every thread of the test process, in the order written,
// with its type and logging category. Lines are passed on to the handler
// that was installed before (QtTest's, which honours ignoreMessage), except
// those that the capture is told to keep to itself.

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

class LogCapture
{
public:
    // quiet: lines that match it are captured but not passed on.
    explicit LogCapture(const QRegularExpression &quiet = QRegularExpression())
        : quiet(quiet)
    {
        instance = this;
        previous = qInstallMessageHandler(handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous);
        instance = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines(QtMsgType type) const { return select(type, &Line::text); }

    // The logging category of each line of that type.
    QStringList categories(QtMsgType type) const { return select(type, &Line::category); }

    // How many lines of that type match the pattern.
    int count(QtMsgType type, const QString &pattern) const
    {
        return lines(type).filter(QRegularExpression(pattern)).size();
    }

private:
    struct Line {
        QtMsgType type;
        QString category;
        QString text;
    };

    QStringList select(QtMsgType type, QString Line::*field) const
    {
        QMutexLocker locker(&mutex);
        QStringList result;
        for (const Line &line : captured) {
            if (line.type == type)
                result << line.*field;
        }
        return result;
    }

    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        {
            QMutexLocker locker(&instance->mutex);
            instance->captured.append({type, QString::fromLatin1(context.category), message});
        }
        const bool keep = !instance->quiet.pattern().isEmpty() && instance->quiet.match(message).hasMatch();
        if (!keep)
            instance->previous(type, context, message);
    }

    static inline LogCapture *instance = nullptr;
    const QRegularExpression quiet;
    QtMessageHandler previous = nullptr;
    mutable QMutex mutex;
    QVector<Line> captured;
};
