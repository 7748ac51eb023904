#include "RouteHelpers.h"

#include <QRegularExpression>

namespace devserver {

bool isImageFileName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-f0-9]{32}\\.(jpg|png|webp)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

} // namespace devserver
