#pragma once

#include <QString>
#include <QTextDocument>

// A tooltip that shows a name exactly as written. Qt takes a tooltip that
// looks like markup for rich text; names come from other users (teams,
// shares), so such a name is escaped and kept on one line instead.
inline QString plainToolTip(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}
