// SPDX-License-Identifier: MIT
// The desktop's own colour pick and the check of its answer.
#include "portalcolorpick.h"

#include "dbusanswer.h"
#include "portalrequest.h"
#include "screencastlog.h"

#include <QDBusArgument>
#include <QDBusMetaType>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// The colour of a PickColor answer, (ddd): red, green and blue from 0 to 1.
struct PortalColor {
    double red = 0;
    double green = 0;
    double blue = 0;
};

QDBusArgument &operator<<(QDBusArgument &argument, const PortalColor &color)
{
    argument.beginStructure();
    argument << color.red << color.green << color.blue;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalColor &color)
{
    argument.beginStructure();
    argument >> color.red >> color.green >> color.blue;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(PortalColor)

namespace desktop {

namespace {

// PickColor came with version 2 of the Screenshot portal.
constexpr uint kFirstScreenshotWithPick = 2;
constexpr double kChannelMax = 255.0;
// Half a step of a channel: a fraction this close outside 0..1 still rounds
// to a channel, as floating point may leave a desktop's 0 or 1.
constexpr double kHalfStep = 0.5;

// The channel of a fraction, or nothing for one that is not a number or lies
// outside 0..1 by more than rounding explains. Refused, not clamped: a desktop
// that answers 1.5 or -0.2 answers in another scale or not at all, and
// clamping would make up white or black.
std::optional<std::uint8_t> channelOf(double fraction)
{
    const double scaled = fraction * kChannelMax;
    if (!std::isfinite(scaled) || scaled <= -kHalfStep || scaled >= kChannelMax + kHalfStep)
        return std::nullopt;
    return std::uint8_t(std::clamp(std::lround(scaled), 0L, long(kChannelMax)));
}

// The colour of a PickColor answer's "color"; nothing, with one warning that
// says what came instead, for any other type or values that are no colour.
std::optional<Rgb> colorOf(const QVariant &value)
{
    QString got;
    const std::optional<PortalColor> color = portal::checked<PortalColor>(value, &got);
    if (!color) {
        qCWarning(lcScreenCast, "The desktop's colour pick answered %s where a colour (ddd) belongs: no colour taken",
                  got.isEmpty() ? "no colour" : qPrintable(QStringLiteral("a value of type ") + got));
        return std::nullopt;
    }
    const std::optional<std::uint8_t> red = channelOf(color->red);
    const std::optional<std::uint8_t> green = channelOf(color->green);
    const std::optional<std::uint8_t> blue = channelOf(color->blue);
    if (!red || !green || !blue) {
        qCWarning(lcScreenCast,
                  "The desktop's colour pick answered (%g, %g, %g), which is no colour of fractions from 0 to 1: "
                  "no colour taken",
                  color->red, color->green, color->blue);
        return std::nullopt;
    }
    return Rgb{*red, *green, *blue};
}

} // namespace

PortalColorPick::PortalColorPick(const QDBusConnection &bus)
    : bus(bus)
{
    qDBusRegisterMetaType<PortalColor>();
}

bool PortalColorPick::isOfferedBy(const QVariant &screenshotVersion)
{
    return portal::checked<uint>(screenshotVersion).value_or(0) >= kFirstScreenshotWithPick;
}

void PortalColorPick::pick(ScreenReader::PickDone done)
{
    auto *request = new PortalRequest(bus, &requests);
    QObject::connect(request, &PortalRequest::answered, request,
                     [request, done](uint response, const QVariantMap &results) {
                         request->deleteLater();
                         // Not every desktop tells a cancel from a failure: either ends the pick as cancelled.
                         if (response != PortalRequest::Success) {
                             done({std::nullopt, true});
                             return;
                         }
                         done({colorOf(results.value(QStringLiteral("color"))), false});
                     });
    request->send(QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("PickColor"), {QString()}, {});
}

} // namespace desktop
