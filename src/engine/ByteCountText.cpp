/*
 * Words small counts in bytes and scales larger ones by 1000 until the rounded value fits its
 * unit. The sign is set aside and put back at the end.
 */
#include "ByteCountText.h"

#include <array>
#include <cmath>

QString byteCountText(std::int64_t bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    const std::int64_t magnitude = bytes < 0 ? -bytes : bytes;
    if (magnitude == 1)
        return QString::number(bytes) + QStringLiteral(" byte");
    if (magnitude < 1000)
        return QString::number(bytes) + QStringLiteral(" bytes");

    struct Unit {
        const char *name;
        int decimals;
    };
    static constexpr std::array<Unit, 6> kUnits { { { "KB", 0 }, { "MB", 1 }, { "GB", 2 },
        { "TB", 2 }, { "PB", 2 }, { "EB", 2 } } };
    double value = static_cast<double>(magnitude) / 1000.0;
    std::size_t unit = 0;
    for (;;) {
        // Rounds to the decimals shown before testing the size: 999 960 000 bytes is 999.96 MB,
        // rounds to 1000.0 and so moves on to "1 GB".
        const double scale = std::pow(10.0, kUnits[unit].decimals);
        const double rounded = std::round(value * scale) / scale;
        // 999 999 bytes rounds to 1000 KB: show it as the next unit, as 1 MB.
        if (rounded < 1000.0 || unit + 1 == kUnits.size()) {
            QString number = QString::number(rounded, 'f', kUnits[unit].decimals);
            // Only a fraction may lose its zeros: "4.00" becomes "4", while "100" without a point
            // must stay whole.
            if (number.contains(QLatin1Char('.'))) {
                while (number.endsWith(QLatin1Char('0')))
                    number.chop(1);
                if (number.endsWith(QLatin1Char('.')))
                    number.chop(1);
            }
            return (bytes < 0 ? QStringLiteral("-") : QString()) + number + QLatin1Char(' ')
                + QLatin1String(kUnits[unit].name);
        }
        value /= 1000.0;
        ++unit;
    }
}
