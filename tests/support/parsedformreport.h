// SPDX-License-Identifier: MIT
#pragma once

// The program's line about its window (formreport.h), read back.

#include <QRegularExpression>
#include <QSize>
#include <QString>
#include <QStringList>

struct FormReport {
    bool valid = false;
    qreal scale = 0;
    QSize size;
    int fontPixels = 0;
    int radioHeight = 0;
    QStringList clipped;
};

// The first report line in the output, invalid when there is none.
inline FormReport parseFormReport(const QString &output)
{
    static const QRegularExpression pattern(
        QStringLiteral("^scale=([0-9.]+) size=(\\d+)x(\\d+) fontpx=(-?\\d+) radioheight=(\\d+) clipped=(\\S*)$"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = pattern.match(output);
    FormReport report;
    if (!match.hasMatch())
        return report;
    report.valid = true;
    report.scale = match.captured(1).toDouble();
    report.size = QSize(match.captured(2).toInt(), match.captured(3).toInt());
    report.fontPixels = match.captured(4).toInt();
    report.radioHeight = match.captured(5).toInt();
    report.clipped = match.captured(6).split(QLatin1Char(','), Qt::SkipEmptyParts);
    return report;
}
