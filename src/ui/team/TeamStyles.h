#pragma once

#include <QString>

// A shared button style made compact for the small buttons of the team views
// (rows of 24 px, a 22 px header button): the shared sheets ask for at least
// 64 x 28 and generous padding.
inline QString compactButtonStyle(const QString &style)
{
    return style + QStringLiteral("QPushButton { min-width: 0px; min-height: 0px; padding: 3px 10px; }");
}
