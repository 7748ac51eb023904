#include "Captcha.h"

#include "Accounts.h"
#include "DevServer.h"
#include "Png.h"

#include <QRandomGenerator>
#include <QSqlQuery>

namespace devserver {
namespace captcha {

namespace {

constexpr qint64 kLifetimeSec = 5 * 60;

// Seven-segment strokes, so that no font is needed: a b c d e f g.
constexpr quint8 kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

void drawDigit(GreyImage &image, int digit, int x, int y, int w, int h, int stroke)
{
    const quint8 bits = kSegments[digit];
    const int half = h / 2;
    if (bits & 0x01) image.fillRect(x, y, w, stroke, 20);                       // a
    if (bits & 0x02) image.fillRect(x + w - stroke, y, stroke, half, 20);       // b
    if (bits & 0x04) image.fillRect(x + w - stroke, y + half, stroke, half, 20); // c
    if (bits & 0x08) image.fillRect(x, y + h - stroke, w, stroke, 20);          // d
    if (bits & 0x10) image.fillRect(x, y + half, stroke, half, 20);             // e
    if (bits & 0x20) image.fillRect(x, y, stroke, half, 20);                    // f
    if (bits & 0x40) image.fillRect(x, y + half - stroke / 2, w, stroke, 20);   // g
}

QByteArray drawCaptcha(const QString &answer, int width, int height, int fontSize)
{
    GreyImage image(width, height, 245);
    QRandomGenerator *random = QRandomGenerator::global();
    const int digitHeight = qBound(10, fontSize > 0 ? fontSize : height * 3 / 5, height - 4);
    const int digitWidth = qMax(6, qMin(digitHeight / 2, width / (answer.size() * 2)));
    const int stroke = qMax(2, digitHeight / 8);
    const int gap = (width - digitWidth * int(answer.size())) / (int(answer.size()) + 1);
    for (int i = 0; i < answer.size(); ++i) {
        const int x = gap + i * (digitWidth + gap);
        const int y = (height - digitHeight) / 2 + random->bounded(-2, 3);
        drawDigit(image, answer.at(i).digitValue(), x, y, digitWidth, digitHeight, stroke);
    }
    for (int i = 0; i < 4; ++i) {
        image.line(random->bounded(width), random->bounded(height), random->bounded(width), random->bounded(height),
                   quint8(160 + random->bounded(60)));
    }
    return image.toPng();
}

int queryInt(const Request &request, const char *name, int fallback)
{
    bool ok = false;
    const int value = request.query.queryItemValue(QString::fromLatin1(name)).toInt(&ok);
    return ok && value > 0 ? value : fallback;
}

void setupCaptcha(DevServer &server)
{
    QSqlQuery(server.db()).exec(QStringLiteral("CREATE TABLE IF NOT EXISTS captchas (key TEXT PRIMARY KEY,"
                                               " answer TEXT NOT NULL, created_at INTEGER NOT NULL,"
                                               " expires_at INTEGER NOT NULL)"));

    server.addRoute("GET", QStringLiteral("/api/common/captcha"), [&server](const Request &request) {
        const QString purpose = request.query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded);
        if (purpose.isEmpty())
            return Reply::error(400, QStringLiteral("缺少验证码标识"));
        const int width = qBound(60, queryInt(request, "w", 120), 400);
        const int height = qBound(20, queryInt(request, "h", 40), 160);
        const int fontSize = queryInt(request, "fs", 0);
        const QString answer = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(10000), 4, 10,
                                                        QLatin1Char('0'));
        const QString key = keyFor(purpose, request);
        const qint64 now = Accounts::now();
        QSqlQuery store(server.db());
        store.prepare(QStringLiteral("INSERT OR REPLACE INTO captchas (key, answer, created_at, expires_at)"
                                     " VALUES (?, ?, ?, ?)"));
        store.addBindValue(key);
        store.addBindValue(answer);
        store.addBindValue(now);
        store.addBindValue(now + kLifetimeSec);
        if (!store.exec())
            return Reply::error(500, QStringLiteral("验证码生成失败"));
        server.addToOutbox(QJsonObject{{QStringLiteral("channel"), QStringLiteral("captcha")},
                                       {QStringLiteral("purpose"), purpose},
                                       {QStringLiteral("key"), key},
                                       {QStringLiteral("code"), answer},
                                       {QStringLiteral("expires_at"), now + kLifetimeSec}});
        Reply reply = Reply::raw(200, drawCaptcha(answer, width, height, fontSize), "image/png");
        reply.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-store")));
        return reply;
    });
}

} // namespace

QString keyFor(const QString &purpose, const Request &request)
{
    const QByteArray sid = request.header("Sid");
    if (purpose == QLatin1String("login") && !sid.isEmpty())
        return QStringLiteral("login:") + QString::fromUtf8(sid);
    return purpose + QLatin1Char('@') + request.remoteAddress.toString();
}

bool check(DevServer &server, const QString &key, const QString &answer)
{
    QSqlQuery query(server.db());
    query.prepare(QStringLiteral("SELECT answer, expires_at FROM captchas WHERE key = ?"));
    query.addBindValue(key);
    if (!query.exec() || !query.next())
        return false;
    const bool right = query.value(0).toString() == answer.trimmed() && query.value(1).toLongLong() > Accounts::now();
    QSqlQuery consume(server.db());
    consume.prepare(QStringLiteral("DELETE FROM captchas WHERE key = ?"));
    consume.addBindValue(key);
    consume.exec();
    return right;
}

} // namespace captcha
} // namespace devserver

DEVSERVER_MODULE("captcha", devserver::captcha::setupCaptcha);
