// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// One benchmark's figures: printed as an aligned table and written as CSV.
class ResultTable
{
public:
    ResultTable(const QString &title, const QStringList &columns);

    void addRow(const QStringList &cells);
    void addNote(const QString &note);

    void print() const;
    // False when the file cannot be written.
    bool writeCsv(const QString &path) const;

private:
    QString title;
    QStringList columns;
    QVector<QStringList> rows;
    QStringList notes;
};
