#include "DevServer.h"
#include "RouteHelpers.h"

#include <QJsonObject>

// The text-polish endpoint of the stand-in. The answer is deterministic so
// tests can check what the client makes of it:
// - the polished text is "【" + type + "】" + the text trimmed, HTML-escaped
//   the way the real service escapes (&lt; &gt; &amp; &quot; &#039;);
// - type "literary" is answered with the English preamble
//   "Here is the polished text:\n" in front;
// - a text containing "[[fail]]" is refused with code 500 and a message;
//   one containing "[[empty]]" is answered with an empty polished text.
namespace {

QString escapeLikeService(const QString &text)
{
    QString out = text.toHtmlEscaped();
    out.replace(QLatin1Char('\''), QStringLiteral("&#039;"));
    return out;
}

void setupAi(devserver::DevServer &server)
{
    server.addRoute("POST", QStringLiteral("/api/v1/textpolish/polish"), [&server](const devserver::Request &request) {
        return devserver::withJsonSession(server, request, [&](const devserver::User &) {
            const QJsonObject body = request.json();
            const QString text = body.value(QStringLiteral("text")).toString();
            const QString type = body.value(QStringLiteral("type")).toString(QStringLiteral("general"));
            if (text.trimmed().isEmpty())
                return devserver::Reply::envelope(200, 400, QStringLiteral("文本不能为空"));
            if (text.contains(QLatin1String("[[fail]]")))
                return devserver::Reply::envelope(200, 500, QStringLiteral("AI服务繁忙，请稍后再试"));
            QString polished;
            if (!text.contains(QLatin1String("[[empty]]"))) {
                polished = QStringLiteral("【%1】").arg(type) + escapeLikeService(text.trimmed());
                if (type == QLatin1String("literary"))
                    polished.prepend(QStringLiteral("Here is the polished text:\n"));
            }
            return devserver::Reply::envelope(
                200, 200, QStringLiteral("success"),
                QJsonObject{{QStringLiteral("polished_text"), polished}, {QStringLiteral("type"), type}});
        });
    });
}

} // namespace

DEVSERVER_MODULE("ai", setupAi);
