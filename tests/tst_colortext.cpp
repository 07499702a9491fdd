// SPDX-License-Identifier: MIT
#include "colortext.h"

#include <QColor>
#include <QLocale>
#include <QTest>

#include <climits>
#include <clocale>
#include <cstdio>
#include <iterator>
#include <string>

// Tests colorText(), which turns a QColor, a channel order and a notation into text. Rows with
// written-out results feed text(), and textInCommaLocale() runs the same rows under German number
// formatting, so both demand identical output. Two loops go further than the rows: one compares
// every 8-bit value with the C library's own formatting, the other measures the shortest and the
// longest result. The locale is state of the whole process, so CommaLocale changes it for one row
// and puts it back before piecesMatchCPrintf() relies on it.
Q_DECLARE_METATYPE(ColorFormat)
Q_DECLARE_METATYPE(ColorRepresentation)

namespace {

const char kCommaLocaleName[] = "de_DE.UTF-8";
constexpr int kLevels = 256;
// A double, so that red / kFullScale divides in floating point: 128 / 255.0 is 0.50196, where
// integer division would give 0.
constexpr double kFullScale = kLevels - 1;

// kFormatNames and the rows of the orange table are read with the same index as this array, so all
// three must keep one order. A format added here needs a name and a table row too, or text_data()
// reads past their ends.
const ColorFormat kFormats[] = { ColorFormat::RGB,  ColorFormat::BGR,  ColorFormat::RGBA,
                                 ColorFormat::BGRA, ColorFormat::ARGB, ColorFormat::ABGR };
// The same holds for kRepresentationNames and the columns of the orange table.
const ColorRepresentation kRepresentations[] = {
    ColorRepresentation::Hex,        ColorRepresentation::HashtagHex,
    ColorRepresentation::ZeroXHex,   ColorRepresentation::Comma0xHex,
    ColorRepresentation::CommaDec,   ColorRepresentation::CommaFloat,
};
const char *const kFormatNames[] = { "RGB", "BGR", "RGBA", "BGRA", "ARGB", "ABGR" };
const char *const kRepresentationNames[] = {
    "AABBCC", "#AABBCC", "0xAABBCC", "0xAA, 0xBB, 0xCC", "100, 020, 003", "0.1, 0.02, 0.003",
};

// Switches both the C library and Qt to a locale whose decimal separator is a
// comma, and puts the previous locales back when it goes out of scope.
class CommaLocale
{
public:
    // setlocale() with a null name only asks for the current setting. A later setlocale() call may
    // overwrite the string it returns, so the text is copied before the body switches anything.
    CommaLocale()
        : m_previousC(std::setlocale(LC_ALL, nullptr)),
          m_previousQt(QLocale())
    {
        // A locale that is not installed gives null and leaves the C library as it was. The
        // constructor goes on all the same; the caller finds out through isActive().
        m_active = std::setlocale(LC_ALL, kCommaLocaleName) != nullptr;
        // Qt brings its own locale data, so this half does not depend on the system having
        // de_DE.UTF-8.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    // Runs also when a check fails, because QVERIFY2 and QCOMPARE leave the test function with a
    // plain return.
    ~CommaLocale()
    {
        std::setlocale(LC_ALL, m_previousC.c_str());
        QLocale::setDefault(m_previousQt);
    }
    // A copy would restore the locales a second time when it went out of scope.
    CommaLocale(const CommaLocale &) = delete;
    CommaLocale &operator=(const CommaLocale &) = delete;

    // True only when both libraries really write a comma for the decimal point.
    bool isActive() const
    {
        return m_active && std::string(std::localeconv()->decimal_point) == ","
                && QLocale().decimalPoint() == QLatin1Char(',');
    }

private:
    std::string m_previousC;
    QLocale m_previousQt;
    bool m_active = false;
};

// Two overloads let the argument types pick the right one: %f takes doubles, %02x and %03d take
// ints, and a mismatch in a variadic call is undefined behaviour. The longest text made here,
// three fractions such as 1.000000 with two separators, has 28 characters, so nothing is cut off
// at 256.
QString cFormatted(const char *format, double a, double b, double c)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, a, b, c);
    return QString::fromLatin1(buffer);
}

QString cFormatted(const char *format, int a, int b, int c)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, a, b, c);
    return QString::fromLatin1(buffer);
}

} // namespace

class TestColorText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void text_data();
    void text();
    void textInCommaLocale_data();
    void textInCommaLocale();
    void greyReadsTheSameInPairedFormats_data();
    void greyReadsTheSameInPairedFormats();
    void piecesMatchCPrintf();
    void lengthRunsFromSixToThirtyEight();
};

void TestColorText::text_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<ColorFormat>("format");
    QTest::addColumn<ColorRepresentation>("representation");
    QTest::addColumn<QString>("expected");

    // Every format under every representation for red 255, green 128, blue 0.
    const char *const orange[6][6] = {
        { "ff8000", "#ff8000", "0xff8000", "0xff, 0x80, 0x00", "255, 128, 000",
          "1.000000, 0.501961, 0.000000" },
        { "0080ff", "#0080ff", "0x0080ff", "0x00, 0x80, 0xff", "000, 128, 255",
          "0.000000, 0.501961, 1.000000" },
        { "ff8000ff", "#ff8000ff", "0xff8000ff", "0xff, 0x80, 0x00, 0xff", "255, 128, 000, 255",
          "1.000000, 0.501961, 0.000000, 1.000000" },
        { "0080ffff", "#0080ffff", "0x0080ffff", "0x00, 0x80, 0xff, 0xff", "000, 128, 255, 255",
          "0.000000, 0.501961, 1.000000, 1.000000" },
        { "ffff8000", "#ffff8000", "0xffff8000", "0xff, 0xff, 0x80, 0x00", "255, 255, 128, 000",
          "1.000000, 1.000000, 0.501961, 0.000000" },
        { "ff0080ff", "#ff0080ff", "0xff0080ff", "0xff, 0x00, 0x80, 0xff", "255, 000, 128, 255",
          "1.000000, 0.000000, 0.501961, 1.000000" },
    };
    // Six formats by six representations give 36 rows. Index 2, 1 for example is RGBA with a
    // hashtag: #ff8000ff.
    for (int f = 0; f < int(std::size(kFormats)); ++f) {
        for (int r = 0; r < int(std::size(kRepresentations)); ++r) {
            QTest::addRow("%s %s, red 255 green 128", kFormatNames[f], kRepresentationNames[r])
                    << QColor(255, 128, 0) << kFormats[f] << kRepresentations[r]
                    << QString::fromLatin1(orange[f][r]);
        }
    }

    // The two ends of the range: 0 must still fill its full width in each notation, and 255 must
    // come out as exactly 1.000000.
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    QTest::newRow("RGB hex, black") << black << ColorFormat::RGB << ColorRepresentation::Hex
                                    << QStringLiteral("000000");
    QTest::newRow("RGB decimal, black") << black << ColorFormat::RGB << ColorRepresentation::CommaDec
                                        << QStringLiteral("000, 000, 000");
    QTest::newRow("RGB fraction, black")
            << black << ColorFormat::RGB << ColorRepresentation::CommaFloat
            << QStringLiteral("0.000000, 0.000000, 0.000000");
    QTest::newRow("RGB hex, white") << white << ColorFormat::RGB << ColorRepresentation::Hex
                                    << QStringLiteral("ffffff");
    QTest::newRow("RGB decimal, white") << white << ColorFormat::RGB << ColorRepresentation::CommaDec
                                        << QStringLiteral("255, 255, 255");
    QTest::newRow("RGB fraction, white")
            << white << ColorFormat::RGB << ColorRepresentation::CommaFloat
            << QStringLiteral("1.000000, 1.000000, 1.000000");

    // The captions show upper-case letters; the text never does.
    const QColor letters(0xab, 0xcd, 0xef);
    QTest::newRow("RGB hex, letter digits") << letters << ColorFormat::RGB << ColorRepresentation::Hex
                                            << QStringLiteral("abcdef");
    // BGRA turns ab, cd, ef round to ef, cd, ab and appends ff for alpha.
    QTest::newRow("BGRA #hex, letter digits")
            << letters << ColorFormat::BGRA << ColorRepresentation::HashtagHex
            << QStringLiteral("#efcdabff");
    QTest::newRow("ARGB comma 0x, letter digits")
            << letters << ColorFormat::ARGB << ColorRepresentation::Comma0xHex
            << QStringLiteral("0xff, 0xab, 0xcd, 0xef");

    // Two-digit decimals keep their leading zero, fractions their trailing ones.
    QTest::newRow("RGB decimal, red 20 green 51 blue 3")
            << QColor(20, 51, 3) << ColorFormat::RGB << ColorRepresentation::CommaDec
            << QStringLiteral("020, 051, 003");
    // 20 / 255 is 0.0784313 and 3 / 255 is 0.0117647. The second is rounded up to 0.011765, so
    // this row tells rounding from cutting off.
    QTest::newRow("RGBA fraction, red 20 green 51 blue 3")
            << QColor(20, 51, 3) << ColorFormat::RGBA << ColorRepresentation::CommaFloat
            << QStringLiteral("0.078431, 0.200000, 0.011765, 1.000000");

    // The colour's own alpha is never read: the alpha piece is always opaque.
    QTest::newRow("ARGB hex, translucent input")
            << QColor(255, 128, 0, 16) << ColorFormat::ARGB << ColorRepresentation::Hex
            << QStringLiteral("ffff8000");
}

void TestColorText::text()
{
    QFETCH(QColor, color);
    QFETCH(ColorFormat, format);
    QFETCH(ColorRepresentation, representation);
    QFETCH(QString, expected);

    QCOMPARE(colorText(color, format, representation), expected);
}

void TestColorText::textInCommaLocale_data()
{
    // The expected fractions keep their points, so a decimal comma taken from the locale makes a
    // row fail.
    text_data();
}

// A user whose regional settings write 0,5 must still get 0.500000.
void TestColorText::textInCommaLocale()
{
    QFETCH(QColor, color);
    QFETCH(ColorFormat, format);
    QFETCH(ColorRepresentation, representation);
    QFETCH(QString, expected);

    // Stays alive to the end of the function, so colorText() below runs while the comma is in
    // force.
    const CommaLocale commaLocale;
    // Without a working comma locale the comparison would pass and prove nothing, so the row fails
    // here instead.
    QVERIFY2(commaLocale.isActive(),
             "de_DE.UTF-8 is not usable; generate it with: localedef -i de_DE -f UTF-8 de_DE.UTF-8");
    QCOMPARE(colorText(color, format, representation), expected);
}

void TestColorText::greyReadsTheSameInPairedFormats_data()
{
    QTest::addColumn<ColorFormat>("format");
    QTest::addColumn<ColorFormat>("mirrored");
    QTest::addColumn<ColorRepresentation>("representation");

    const struct {
        ColorFormat format;
        ColorFormat mirrored;
        const char *name;
    } pairs[] = {
        { ColorFormat::RGB, ColorFormat::BGR, "RGB/BGR" },
        { ColorFormat::RGBA, ColorFormat::BGRA, "RGBA/BGRA" },
        { ColorFormat::ARGB, ColorFormat::ABGR, "ARGB/ABGR" },
    };
    for (const auto &pair : pairs) {
        for (int r = 0; r < int(std::size(kRepresentations)); ++r) {
            QTest::addRow("%s %s", pair.name, kRepresentationNames[r])
                    << pair.format << pair.mirrored << kRepresentations[r];
        }
    }
}

void TestColorText::greyReadsTheSameInPairedFormats()
{
    QFETCH(ColorFormat, format);
    QFETCH(ColorFormat, mirrored);
    QFETCH(ColorRepresentation, representation);

    // Red and blue are equal, so swapping them must change nothing: ARGB and ABGR both give
    // ff333333 in plain hex. A difference would mean that the paired formats differ in more than
    // the places of red and blue.
    const QColor grey(0x33, 0x33, 0x33);
    QCOMPARE(colorText(grey, format, representation), colorText(grey, mirrored, representation));
}

// The C library's printf in the C locale is the reference for every 8-bit
// value; the fraction of a value v is v / 255.
void TestColorText::piecesMatchCPrintf()
{
    // The expected texts come from snprintf, which follows the C library's locale. A comma left
    // over from another test would spoil the reference, so this is checked first.
    QCOMPARE(std::string(std::localeconv()->decimal_point), std::string("."));

    for (int v = 0; v < kLevels; ++v) {
        const int red = v;
        // Each channel meets all 256 values once, in an order of its own: 7 shares no factor with
        // 256, so v * 7 modulo 256 never repeats. For v = 100 the channels are 100, 155 and 188,
        // written 0x64, 0x9b, 0xbc, so swapped channels would show.
        const int green = kLevels - 1 - v;
        const int blue = (v * 7) % kLevels;
        const QColor color(red, green, blue);
        QCOMPARE(colorText(color, ColorFormat::RGB, ColorRepresentation::Comma0xHex),
                 cFormatted("0x%02x, 0x%02x, 0x%02x", red, green, blue));
        QCOMPARE(colorText(color, ColorFormat::RGB, ColorRepresentation::CommaDec),
                 cFormatted("%03d, %03d, %03d", red, green, blue));
        QCOMPARE(colorText(color, ColorFormat::RGB, ColorRepresentation::CommaFloat),
                 cFormatted("%f, %f, %f", red / kFullScale, green / kFullScale, blue / kFullScale));
    }
}

void TestColorText::lengthRunsFromSixToThirtyEight()
{
    // Six is plain hex without alpha, such as ff8000. Thirty-eight is four fractions of eight
    // characters with three separators of two: 4 * 8 + 3 * 2.
    constexpr int kShortest = 6;
    constexpr int kLongest = 38;
    int shortest = INT_MAX;
    int longest = 0;
    for (int v = 0; v < kLevels; ++v) {
        const QColor color(v, kLevels - 1 - v, v);
        for (const ColorFormat format : kFormats) {
            for (const ColorRepresentation representation : kRepresentations) {
                const int length = colorText(color, format, representation).size();
                shortest = qMin(shortest, length);
                longest = qMax(longest, length);
            }
        }
    }
    QCOMPARE(shortest, kShortest);
    QCOMPARE(longest, kLongest);
}

// No application object is made. On Unix, Qt's application object would take the C library's
// locale from the environment, and piecesMatchCPrintf() needs the one a program starts with.
QTEST_APPLESS_MAIN(TestColorText)

#include "tst_colortext.moc"
