#pragma once

#include <QString>
#include <QTextDocument>

// A tool tip that shows `text` literally: tool tips guess rich text from the
// content, so names from the disk or the cloud are turned into escaped
// paragraph mark-up rather than passed as they stand.
inline QString plainToolTip(const QString &text)
{
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}
