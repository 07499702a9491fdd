// SPDX-License-Identifier: MIT
#include "colortext.h"

#include <QColor>
#include <QStringList>

namespace {

constexpr int kOpaqueAlpha8 = 255;
constexpr double kOpaqueAlphaF = 1.0;
constexpr double kChannelMax16 = 65535.0;
constexpr int kHexWidth = 2;
constexpr int kDecWidth = 3;
constexpr int kFractionDigits = 6;

// Qt's own number formatting (no %L) always uses the C locale, unlike the C
// library's printf, which follows setlocale().
QString hexPiece(int value)
{
    return QStringLiteral("%1").arg(value, kHexWidth, 16, QLatin1Char('0'));
}

QString decPiece(int value)
{
    return QStringLiteral("%1").arg(value, kDecWidth, 10, QLatin1Char('0'));
}

QString fractionPiece(double value)
{
    return QString::number(value, 'f', kFractionDigits);
}

// Computed from the 16-bit channel in double: Qt 6's redF() returns float,
// which rounds three 8-bit values (80, 131, 182) differently in the sixth digit.
double fraction(quint16 channel16)
{
    return channel16 / kChannelMax16;
}

} // namespace

QString colorText(const QColor &color, ColorFormat format, ColorRepresentation representation)
{
    QString red, green, blue, alpha;
    switch (representation) {
    case ColorRepresentation::CommaDec:
        red = decPiece(color.red());
        green = decPiece(color.green());
        blue = decPiece(color.blue());
        alpha = decPiece(kOpaqueAlpha8);
        break;
    case ColorRepresentation::CommaFloat: {
        const QRgba64 rgba64 = color.rgba64();
        red = fractionPiece(fraction(rgba64.red()));
        green = fractionPiece(fraction(rgba64.green()));
        blue = fractionPiece(fraction(rgba64.blue()));
        alpha = fractionPiece(kOpaqueAlphaF);
        break;
    }
    case ColorRepresentation::Hex:
    case ColorRepresentation::HashtagHex:
    case ColorRepresentation::ZeroXHex:
    case ColorRepresentation::Comma0xHex:
        red = hexPiece(color.red());
        green = hexPiece(color.green());
        blue = hexPiece(color.blue());
        alpha = hexPiece(kOpaqueAlpha8);
        break;
    }

    QString prefix;
    QString separator;
    switch (representation) {
    case ColorRepresentation::Hex:
        break;
    case ColorRepresentation::HashtagHex:
        prefix = QStringLiteral("#");
        break;
    case ColorRepresentation::ZeroXHex:
        prefix = QStringLiteral("0x");
        break;
    case ColorRepresentation::Comma0xHex:
        // The prefix marks the first value, the separator each later one.
        prefix = QStringLiteral("0x");
        separator = QStringLiteral(", 0x");
        break;
    case ColorRepresentation::CommaDec:
    case ColorRepresentation::CommaFloat:
        separator = QStringLiteral(", ");
        break;
    }

    QStringList pieces;
    switch (format) {
    case ColorFormat::RGB:
        pieces = QStringList{ red, green, blue };
        break;
    case ColorFormat::BGR:
        pieces = QStringList{ blue, green, red };
        break;
    case ColorFormat::RGBA:
        pieces = QStringList{ red, green, blue, alpha };
        break;
    case ColorFormat::BGRA:
        pieces = QStringList{ blue, green, red, alpha };
        break;
    case ColorFormat::ARGB:
        pieces = QStringList{ alpha, red, green, blue };
        break;
    case ColorFormat::ABGR:
        pieces = QStringList{ alpha, blue, green, red };
        break;
    }

    // Plain concatenation: no piece is ever scanned again for placeholders.
    return prefix + pieces.join(separator);
}
