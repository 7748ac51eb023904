#pragma once

// The fields of an import's records as the manager's parts read them.

#include "importexport/ImportExportManager.h"

#include <QJsonObject>
#include <QString>

namespace importfields {

inline int intOf(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toVariant().toInt();
}

inline QString textOf(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toString();
}

// The file's row a record came from, as the user is told it.
inline QString rowText(const QJsonObject &o)
{
    const int row = intOf(o, "source_row");
    return row >= 1 ? QString::number(row) : ImportExportManager::tr("未知");
}

inline QString rowSuffix(int row)
{
    return row >= 1 ? ImportExportManager::tr("（第%1行）").arg(row) : QString();
}

inline QString rowSuffix(const QJsonObject &o)
{
    return rowSuffix(intOf(o, "source_row"));
}

} // namespace importfields
