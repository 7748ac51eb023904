#include "RouteHelpers.h"

#include <QRegularExpression>

namespace devserver {

bool isImageFileName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-f0-9]{32}\\.(jpg|png|webp)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

QString scriptSizeRefusal(const QString &title, const QString &plainContent)
{
    if (title.trimmed().size() > kMaxScriptTitle)
        return QStringLiteral("话术标题过长，请控制在%1字符以内").arg(kMaxScriptTitle);
    if (plainContent.size() > kMaxScriptContent)
        return QStringLiteral("话术内容过长");
    return QString();
}

} // namespace devserver
