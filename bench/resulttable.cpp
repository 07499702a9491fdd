// SPDX-License-Identifier: MIT
#include "resulttable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {

// Leaves a cell without commas and double quotes as it is. Any other cell is wrapped in double
// quotes and has its inner quotes doubled, so say "hi" becomes "say ""hi""".
QString csvCell(QString cell)
{
    if (!cell.contains(QLatin1Char(',')) && !cell.contains(QLatin1Char('"')))
        return cell;
    return QLatin1Char('"') + cell.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

} // namespace

ResultTable::ResultTable(const QString &title, const QStringList &columns)
    : title(title)
    , columns(columns)
{
}

void ResultTable::addRow(const QStringList &cells)
{
    rows.append(cells);
}

void ResultTable::addNote(const QString &note)
{
    notes.append(note);
}

// Measures every column over the heading and all rows before any text is built, since each line is
// padded to the final widths.
void ResultTable::print() const
{
    QVector<int> widths;
    for (const QString &column : columns)
        widths.append(column.size());
    for (const QStringList &row : rows) {
        // A row may be longer than the heading: its extra cells neither widen a column nor get
        // printed.
        for (int i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], int(row[i].size()));
    }
    auto line = [&](const QStringList &cells) {
        QStringList padded;
        // value() gives an empty string past the end of a short row, so such a row still gets all
        // its columns, filled with blanks.
        for (int i = 0; i < widths.size(); ++i)
            padded << cells.value(i).leftJustified(widths[i]);
        return QStringLiteral("| ") + padded.join(QStringLiteral(" | ")) + QStringLiteral(" |");
    };
    QStringList rules;
    for (int width : widths)
        rules << QString(width, QLatin1Char('-'));

    QString text = QStringLiteral("\n%1\n\n").arg(title);
    text += line(columns) + QLatin1Char('\n');
    // The extra dashes stand where line() puts its spaces: widths 3 and 5 give |-----|-------|,
    // level with the rows.
    text += QStringLiteral("|-") + rules.join(QStringLiteral("-|-")) + QStringLiteral("-|\n");
    for (const QStringList &row : rows)
        text += line(row) + QLatin1Char('\n');
    for (const QString &note : notes)
        text += QStringLiteral("\n%1").arg(note);
    std::printf("%s\n", qPrintable(text));
    // Output to a pipe or file is buffered in blocks, so without the flush the table would appear
    // late.
    std::fflush(stdout);
}

bool ResultTable::writeCsv(const QString &path) const
{
    // The result is not looked at: a directory that could not be made shows up as the failed open
    // below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream out(&file);
    auto line = [](const QStringList &cells) {
        QStringList quoted;
        for (const QString &cell : cells)
            quoted << csvCell(cell);
        return quoted.join(QLatin1Char(','));
    };
    out << line(columns) << '\n';
    for (const QStringList &row : rows)
        out << line(row) << '\n';
    return true;
}
