#pragma once

#include <QString>

// Colour values of categories and groups come from the store, which the
// cloud, team owners and share imports fill; only values of the colour-value
// format may reach a style sheet.
namespace CategoryColors {

// The empty value, "#RRGGBB", or "gradient:" followed by two such colours
// separated by a comma.
bool isColorValue(const QString &value);

// The value itself when it has the colour-value format, else the empty value
// (the default look).
QString safeColorValue(const QString &value);

} // namespace CategoryColors
