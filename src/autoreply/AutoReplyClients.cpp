#include "autoreply/AutoReplyClients.h"

#include "autoreply/AutoReplyManager.h"

#include <QDebug>

const QList<AutoReplyClientRow> &autoReplyClientTable()
{
    // One row per client handler: {key, install}. Handlers that are not in
    // this build have no row.
    static const QList<AutoReplyClientRow> table;
    return table;
}

QStringList installAutoReplyClients(AutoReplyManager &manager, const AutoReplyClientServices &services)
{
    return installAutoReplyClients(manager, services, autoReplyClientTable());
}

QStringList installAutoReplyClients(AutoReplyManager &manager, const AutoReplyClientServices &services,
                                    const QList<AutoReplyClientRow> &table)
{
    QStringList installed;
    const QStringList known = AutoReplyManager::supportedPlatforms();
    for (const AutoReplyClientRow &row : table) {
        if (!known.contains(row.key) || !row.install) {
            qWarning().noquote() << "installAutoReplyClients - 未知的平台，跳过:" << row.key;
            continue;
        }
        row.install(manager, services);
        installed << row.key;
    }
    qInfo().noquote() << "installAutoReplyClients - 已安装:" << (installed.isEmpty() ? QStringLiteral("无") : installed.join(QLatin1Char(',')));
    return installed;
}
