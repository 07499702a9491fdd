// SPDX-License-Identifier: MIT
// The form's labels in the fonts that Linux desktops set: every radio button
// text and group box title is drawn whole inside its fixed widget, and the
// form's font shrinks only when it has to.

#include "formfont.h"
#include "labelclipping.h"
#include "mainwindow.h"

#include <QApplication>
#include <QGroupBox>
#include <QRadioButton>
#include <QTest>

using labelclipping::clippedLabels;

namespace {

enum class Outcome { Unchanged, Shrunk, AtMinimum };

QFont font(const QString &family, qreal pointSize, qreal letterSpacing = 0)
{
    QFont f(family);
    f.setPointSizeF(pointSize);
    if (letterSpacing > 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

} // namespace

Q_DECLARE_METATYPE(Outcome)

class TestFormFont : public QObject
{
    Q_OBJECT

private slots:
    void init() { applicationFont = QApplication::font(); }
    void cleanup() { QApplication::setFont(applicationFont); }
    void everyLabelWhole_data();
    void everyLabelWhole();

private:
    QFont applicationFont;
};

void TestFormFont::everyLabelWhole_data()
{
    QTest::addColumn<QFont>("desktopFont");
    QTest::addColumn<Outcome>("outcome");

    const QString dejaVu = QStringLiteral("DejaVu Sans");
    QTest::newRow("DejaVu Sans 9 pt (Debian's default)") << font(dejaVu, 9) << Outcome::Shrunk;
    QTest::newRow("DejaVu Sans 10 pt") << font(dejaVu, 10) << Outcome::Shrunk;
    QTest::newRow("DejaVu Sans 11 pt") << font(dejaVu, 11) << Outcome::Shrunk;
    QTest::newRow("DejaVu Sans 7.5 pt, fits already") << font(dejaVu, 7.5) << Outcome::Unchanged;
    QTest::newRow("DejaVu Sans Condensed 8 pt, fits already")
        << font(QStringLiteral("DejaVu Sans Condensed"), 8) << Outcome::Unchanged;
    // Nothing fits a font this wide: the form stops at the smallest legible size.
    QTest::newRow("DejaVu Sans 9 pt, letter-spaced past any fit") << font(dejaVu, 9, 6) << Outcome::AtMinimum;
}

void TestFormFont::everyLabelWhole()
{
    QFETCH(QFont, desktopFont);
    QFETCH(Outcome, outcome);

    QApplication::setFont(desktopFont);
    MainWindow window;
    QWidget *form = window.centralWidget();
    const QFont used = form->font();

    switch (outcome) {
    case Outcome::Unchanged:
        QVERIFY(!form->testAttribute(Qt::WA_SetFont));
        QCOMPARE(used, QApplication::font());
        QCOMPARE(clippedLabels(form), QStringList());
        break;
    case Outcome::Shrunk: {
        QCOMPARE(used.family(), desktopFont.family());
        QVERIFY2(used.pointSizeF() < desktopFont.pointSizeF(), qPrintable(QString::number(used.pointSizeF())));
        QVERIFY(used.pointSizeF() >= kMinimumFormPointSize);
        QCOMPARE(clippedLabels(form), QStringList());
        // The largest that fits: half a point more clips something again.
        QFont larger = used;
        larger.setPointSizeF(used.pointSizeF() + 0.5);
        form->setFont(larger);
        QVERIFY(!clippedLabels(form).isEmpty());
        break;
    }
    case Outcome::AtMinimum:
        QCOMPARE(used.pointSizeF(), kMinimumFormPointSize);
        QCOMPARE(used.letterSpacing(), desktopFont.letterSpacing());
        break;
    }
    // Whatever the font, the form keeps its geometry.
    QCOMPARE(form->findChild<QRadioButton *>(QStringLiteral("radioButtonCommaFloat"))->geometry(),
             QRect(10, 120, 121, 17));
    QCOMPARE(form->findChild<QGroupBox *>(QStringLiteral("groupBox_2"))->geometry(), QRect(90, 110, 131, 141));
    QCOMPARE(window.size(), QSize(231, 261));
}

QTEST_MAIN(TestFormFont)
#include "tst_formfont.moc"
