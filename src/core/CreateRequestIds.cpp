#include "core/CreateRequestIds.h"

#include <QUuid>

CreateRequestIds &CreateRequestIds::instance()
{
    static CreateRequestIds ids;
    return ids;
}

QString CreateRequestIds::keyOf(const QString &kind, int userId, const QStringList &values)
{
    // Values are joined with a separator no user text contains, with their
    // lengths, so ("a|b", "c") and ("a", "b|c") stay apart.
    QString key = kind + QLatin1Char('\x1f') + QString::number(userId);
    for (const QString &value : values)
        key += QLatin1Char('\x1f') + QString::number(value.size()) + QLatin1Char(':') + value;
    return key;
}

QString CreateRequestIds::idFor(const QString &kind, int userId, const QStringList &values)
{
    const QString key = keyOf(kind, userId, values);
    QMutexLocker lock(&m_lock);
    auto it = m_ids.find(key);
    if (it == m_ids.end())
        it = m_ids.insert(key, QUuid::createUuid().toString(QUuid::WithoutBraces));
    return it.value();
}

void CreateRequestIds::succeeded(const QString &kind, int userId, const QStringList &values)
{
    const QString key = keyOf(kind, userId, values);
    QMutexLocker lock(&m_lock);
    m_ids.remove(key);
}
