#include "sending/ClientCopying.h"

#include "platform/helpers/BoundedFile.h"

#include "storage/DatabaseManager.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <optional>

namespace {

const QString kClient = QStringLiteral("client");
const QString kCopies = QStringLiteral("copies");
const QString kLateSends = QStringLiteral("lateSends");

// Two sends in a row with a late copy make a client one that copies late.
constexpr int kLateSendsForClient = 2;

QString copiesName(ClientCopying::Copies copies)
{
    switch (copies) {
    case ClientCopying::Copies::OnTime:
        return QStringLiteral("on time");
    case ClientCopying::Copies::Late:
        return QStringLiteral("late");
    case ClientCopying::Copies::Never:
        return QStringLiteral("never");
    case ClientCopying::Copies::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

std::optional<ClientCopying::Copies> copiesOf(const QString &name)
{
    for (const ClientCopying::Copies c : {ClientCopying::Copies::Unknown, ClientCopying::Copies::OnTime,
                                          ClientCopying::Copies::Late, ClientCopying::Copies::Never}) {
        if (copiesName(c) == name)
            return c;
    }
    return std::nullopt;
}

} // namespace

ClientCopying::ClientCopying(QString path)
    : m_path(std::move(path))
{
}

ClientCopying::Copies ClientCopying::copies(const QString &client) const
{
    return m_known.value(client).copies;
}

void ClientCopying::sendBegins(const QString &client)
{
    m_known[client].send = ++m_sends;
}

void ClientCopying::note(const QString &client, Evidence evidence)
{
    Known &k = m_known[client];
    const Known before = k;
    switch (evidence) {
    case Evidence::OnTime:
        k.copies = Copies::OnTime;
        k.lateSends = 0;
        break;
    case Evidence::Late:
        // That send's, once; the client's only when the send before it had
        // one too.
        // A copy came: the client does copy, later than the read waited.
        if (k.copies == Copies::Never)
            k.copies = Copies::Unknown;
        if (k.send != 0 && k.lateSeen == k.send)
            break;
        k.lateSeen = k.send ? k.send : k.lateSeen;
        k.lateSends = std::min(k.lateSends + 1, kLateSendsForClient);
        if (k.lateSends >= kLateSendsForClient)
            k.copies = Copies::Late;
        break;
    case Evidence::Nothing:
        // Not where a copy came late (in this send or the one before).
        if (k.copies == Copies::Unknown && k.lateSends == 0)
            k.copies = Copies::Never;
        break;
    }
    if (k.copies != before.copies || k.lateSends != before.lateSends)
        save();
}

void ClientCopying::clear()
{
    m_known.clear();
    m_loaded = true;
    m_blocked = false;
    save();
}

void ClientCopying::load()
{
    m_known.clear();
    m_loaded = true;
    m_blocked = false;
    const bool exists = QFileInfo::exists(m_path) || QFileInfo(m_path).isSymLink();
    if (!exists)
        return;
    QString why;
    const std::optional<QJsonArray> rows =
        tivra::platform::helpers::BoundedFile::readJsonList(m_path, kMaxFileBytes, kMaxClients, QString(), &why);
    if (!rows) {
        // Left in place it would be written over by the next save.
        m_blocked = DatabaseManager::setUnreadableFileAside(m_path, QStringLiteral("ClientCopying - 无法读取客户端复制情况记录:"), why)
                        .isEmpty();
        if (m_blocked)
            qWarning().noquote() << "ClientCopying - 本次运行不写入客户端复制情况记录:" << m_path;
        return;
    }
    for (qsizetype i = 0; i < rows->size(); ++i) {
        const QJsonObject o = rows->at(i).toObject();
        const QString client = o.value(kClient).toString();
        const std::optional<Copies> copies = copiesOf(o.value(kCopies).toString());
        const QJsonValue late = o.value(kLateSends);
        const double lateSends = late.isUndefined() ? 0 : late.toDouble(-1);
        if (!rows->at(i).isObject() || client.isEmpty() || client.size() > kMaxNameChars || !copies
            || !(lateSends >= 0 && lateSends <= kLateSendsForClient) || lateSends != int(lateSends)) {
            qWarning().noquote() << "ClientCopying - 跳过客户端复制情况记录第" << i + 1 << "条（值不在范围内）" << m_path;
            continue;
        }
        Known k;
        k.copies = *copies;
        k.lateSends = int(lateSends);
        m_known.insert(client, k);
    }
}

void ClientCopying::save()
{
    if (!m_loaded || m_blocked)
        return;
    QStringList clients = m_known.keys();
    std::sort(clients.begin(), clients.end());
    QJsonArray array;
    for (const QString &client : std::as_const(clients)) {
        const Known &k = m_known[client];
        if ((k.copies == Copies::Unknown && k.lateSends == 0) || client.size() > kMaxNameChars)
            continue;
        if (array.size() >= kMaxClients) {
            qWarning().noquote() << "ClientCopying - 客户端过多，其余的复制情况未保存" << m_path;
            break;
        }
        QJsonObject o{{kClient, client}, {kCopies, copiesName(k.copies)}};
        if (k.lateSends > 0)
            o.insert(kLateSends, k.lateSends);
        array.append(o);
    }
    // Within what load() reads.
    QByteArray text = QJsonDocument(array).toJson(QJsonDocument::Compact);
    while (text.size() > kMaxFileBytes && !array.isEmpty()) {
        array.removeLast();
        text = QJsonDocument(array).toJson(QJsonDocument::Compact);
    }
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "ClientCopying - 无法保存客户端复制情况记录:" << m_path << file.errorString();
        return;
    }
    file.write(text);
    if (!file.commit())
        qWarning().noquote() << "ClientCopying - 无法保存客户端复制情况记录:" << m_path << file.errorString();
}
