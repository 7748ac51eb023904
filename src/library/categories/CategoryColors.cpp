#include "library/categories/CategoryColors.h"

#include <QRegularExpression>

namespace CategoryColors {

bool isColorValue(const QString &value)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(#[0-9A-Fa-f]{6}|gradient:#[0-9A-Fa-f]{6},#[0-9A-Fa-f]{6})?$"));
    return pattern.match(value).hasMatch();
}

QString safeColorValue(const QString &value)
{
    return isColorValue(value) ? value : QString();
}

} // namespace CategoryColors
