// SPDX-License-Identifier: MIT
// mutter-input: drives a headless GNOME session from scripts, one step per
// line on standard input ("key 0xff0d", "move 100 200", "click"), so that
// one RemoteDesktop session serves them all. Prints "ok" or an error per line.
#include "mutterinput.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    MutterInput input;
    QTextStream out(stdout);
    if (!input.isOpen()) {
        out << "error " << input.error() << Qt::endl;
        return 1;
    }
    QTextStream in(stdin);
    QString line;
    while (in.readLineInto(&line)) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool ok = false;
        if (words.size() == 2 && words[0] == QLatin1String("key"))
            ok = input.tapKey(words[1].toUInt(nullptr, 0));
        else if (words.size() == 3 && words[0] == QLatin1String("move"))
            ok = input.movePointer(words[1].toDouble(), words[2].toDouble());
        else if (words.size() == 1 && words[0] == QLatin1String("click"))
            ok = input.click();
        out << (ok ? QStringLiteral("ok") : QStringLiteral("error ") + input.error()) << Qt::endl;
    }
    return 0;
}
