#include "autoreply/AutoReplyClients.h"

#include "autoreply/AgisoAutoReplyHandler.h"
#include "autoreply/Alibaba1688AutoReplyHandler.h"
#include "autoreply/AutoReplyManager.h"
#include "autoreply/FilteredPopupHandlers.h"
#include "autoreply/JingdongAutoReplyHandler.h"
#include "autoreply/ListClientHandler.h"
#include "autoreply/PopupClientHandlers.h"
#include "autoreply/QQAutoReplyHandler.h"
#include "autoreply/VisionReplyChain.h"

#include <QDebug>

const QList<AutoReplyClientRow> &autoReplyClientTable()
{
    // One row per client handler: {key, install}. Handlers that are not in
    // this build have no row.
    using Services = AutoReplyClientServices;
    // A list client whose unread rows are found by the vision read.
    const auto visionListClient = [](const QString &key, auto makeHandler) {
        return AutoReplyClientRow{key, [key, makeHandler](AutoReplyManager &manager, const Services &services) {
                                      manager.setHandler(key, makeHandler(services));
                                      new VisionReplyChain(manager, key);  // child of the manager
                                  }};
    };
    // A client that raises a reminder popup; the manager's popup cycle visits it.
    const auto popupClient = [](const QString &key, auto makeHandler) {
        return AutoReplyClientRow{key, [key, makeHandler](AutoReplyManager &manager, const Services &services) {
                                      manager.setHandler(key, makeHandler(services));
                                  }};
    };
    static const QList<AutoReplyClientRow> table = {
        popupClient(QStringLiteral("pinduoduo"),
                    [](const Services &s) { return new PinduoduoAutoReplyHandler(s.clipboard, s.windows); }),
        popupClient(QStringLiteral("jingdong"),
                    [](const Services &s) { return new JingdongAutoReplyHandler(s.clipboard, s.windows); }),
        popupClient(QStringLiteral("qianniu"),
                    [](const Services &s) { return new QianniuAutoReplyHandler(s.clipboard, s.windows); }),
        popupClient(QStringLiteral("doudian"),
                    [](const Services &s) { return new DoudianAutoReplyHandler(s.clipboard, s.windows); }),
        popupClient(QStringLiteral("xiaohongshu"),
                    [](const Services &s) { return new XiaohongshuAutoReplyHandler(s.clipboard, s.windows); }),
        popupClient(QStringLiteral("wechatstore"),
                    [](const Services &s) { return new WeChatStoreAutoReplyHandler(s.clipboard, s.windows); }),
        visionListClient(QStringLiteral("dingtalk"),
                         [](const Services &s) {
                             return new ListClientHandler(autoreply::dingTalkProfile(), s.clipboard, s.windows);
                         }),
        visionListClient(QStringLiteral("wecom"),
                         [](const Services &s) {
                             return new ListClientHandler(autoreply::weComProfile(), s.clipboard, s.windows);
                         }),
        visionListClient(QStringLiteral("alibaba1688"),
                         [](const Services &s) { return new Alibaba1688AutoReplyHandler(s.clipboard, s.windows); }),
        visionListClient(QStringLiteral("agiso_pdd"),
                         [](const Services &s) { return new AgisoAutoReplyHandler(s.clipboard, s.windows); }),
        // WeChat's step is the session's WeChat reply step; only its handler comes from here.
        {QStringLiteral("wechat"),
         [](AutoReplyManager &manager, const Services &s) {
             manager.setHandler(QStringLiteral("wechat"),
                                new ListClientHandler(autoreply::weChatProfile(), s.clipboard, s.windows));
         }},
        {QStringLiteral("qq"),
         [](AutoReplyManager &manager, const Services &s) {
             manager.setHandler(QStringLiteral("qq"), new QQAutoReplyHandler(s.clipboard, s.windows));
             new VisionReplyChain(manager, QStringLiteral("qq"));  // child of the manager
         }},
    };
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
