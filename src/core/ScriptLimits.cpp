#include "core/ScriptLimits.h"

QString ScriptLimits::contentTooLong(qsizetype length)
{
    return tr("话术内容有 %1 个字符，超过云端单条话术上限 %2 个字符").arg(length).arg(kMaxContentChars);
}

QString ScriptLimits::titleTooLong(qsizetype length)
{
    return tr("话术标题有 %1 个字符，超过云端上限 %2 个字符").arg(length).arg(kMaxTitleChars);
}

QString ScriptLimits::refusal(const QString &title, const QString &content)
{
    if (content.size() > kMaxContentChars)
        return contentTooLong(content.size());
    if (title.size() > kMaxTitleChars)
        return titleTooLong(title.size());
    return QString();
}
