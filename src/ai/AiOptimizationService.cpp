#include "ai/AiOptimizationService.h"

#include <QDebug>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>

AiOptimizationService::AiOptimizationService(QObject *parent, ApiManager *client)
    : QObject(parent)
    , m_client(client)
{
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(kTimeoutMs);
    connect(m_timer, &QTimer::timeout, this, &AiOptimizationService::onTimeout);
}

AiOptimizationService::~AiOptimizationService()
{
    cancelOptimization();
}

void AiOptimizationService::setTimeoutInterval(int ms)
{
    m_timer->setInterval(ms);
}

QString AiOptimizationService::polishTypeLabel(const QString &type)
{
    if (type == QLatin1String("business"))
        return tr("商务正式化");
    if (type == QLatin1String("casual"))
        return tr("口语化转换");
    if (type == QLatin1String("literary"))
        return tr("文学润色");
    return tr("通用润色");
}

void AiOptimizationService::optimizeText(const QString &text, const QString &polishType)
{
    if (m_busy) {
        qWarning() << "AiOptimizationService: 已有优化任务在进行中，忽略新请求";
        return;
    }
    if (text.trimmed().isEmpty()) {
        qWarning() << "AiOptimizationService: 输入文本为空";
        emit optimizationFinished(false, QString(), QStringLiteral("输入文本不能为空"));
        return;
    }
    if (text.size() > kMaxTextLength) {
        qWarning() << "AiOptimizationService: 输入文本过长";
        emit optimizationFinished(false, QString(), QStringLiteral("文本长度超过5000字符限制"));
        return;
    }
    m_busy = true;
    ApiManager *client = m_client ? m_client.data() : ApiManager::instance();
    if (!client) {
        qCritical() << "AiOptimizationService: ApiManager实例获取失败";
        reset();
        emit optimizationFinished(false, QString(), QStringLiteral("系统错误：无法获取API管理器"));
        return;
    }
    const QJsonObject body{{QStringLiteral("text"), text},
                           {QStringLiteral("type"), polishType},
                           {QStringLiteral("preserve_format"), m_preserveFormat}};
    m_request = client->sendRequest(ApiManager::PolishText, ApiManager::Post, body);
    if (m_request == 0 || !client->whenFinished(m_request, this, [this](const ApiManager::Outcome &o) { onReply(o); })) {
        m_request = 0;
        reset();
        emit optimizationFinished(false, QString(), QStringLiteral("AI润色失败"));
        return;
    }
    m_timer->start();
}

void AiOptimizationService::onReply(const ApiManager::Outcome &outcome)
{
    if (outcome.requestId != m_request)
        return;
    m_request = 0;
    m_timer->stop();
    bool success = false;
    QString result;
    QString error;
    if (outcome.httpStatus != 200 || !outcome.error.isEmpty()) {
        qWarning() << "AiOptimizationService: 文本润色请求失败:" << outcome.error;
        error = outcome.error.isEmpty() ? QStringLiteral("AI润色失败") : outcome.error;
    } else if (outcome.envelope.value(QStringLiteral("code")).toInt(0) != 200) {
        const QJsonValue msg = outcome.envelope.value(QStringLiteral("msg"));
        error = msg.isString() ? msg.toString() : QStringLiteral("AI润色失败");
        qWarning() << "AiOptimizationService: API返回错误:" << error;
    } else {
        QJsonObject holder;
        if (outcome.envelope.value(QStringLiteral("data")).isObject())
            holder = outcome.envelope.value(QStringLiteral("data")).toObject();
        else if (outcome.envelope.value(QStringLiteral("msg")).isObject())
            holder = outcome.envelope.value(QStringLiteral("msg")).toObject();
        result = cleanPolishedText(holder.value(QStringLiteral("polished_text")).toString());
        if (result.isEmpty()) {
            qWarning() << "AiOptimizationService: 润色后的文本为空";
            error = QStringLiteral("润色结果为空");
        } else {
            success = true;
        }
    }
    reset();
    emit optimizationFinished(success, success ? result : QString(), success ? QString() : error);
}

QString AiOptimizationService::cleanPolishedText(const QString &text)
{
    QString out = text;
    out.replace(QStringLiteral("&#039;"), QStringLiteral("'"));
    out.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    out.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    out.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    out.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    out.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    static const QRegularExpression preamble(
        QStringLiteral("^(?:Of course!?\\s*)?(?:Here(?:'s)?\\s+is\\s+the\\s+polished\\s+text|The\\s+polished\\s+text\\s+is)"
                       ":\\s*\\n*"),
        QRegularExpression::CaseInsensitiveOption);
    out.remove(preamble);
    return out.trimmed();
}

void AiOptimizationService::onTimeout()
{
    qWarning() << "AiOptimizationService: 请求超时";
    if (m_request != 0) {
        ApiManager *client = m_client ? m_client.data() : ApiManager::instance();
        if (client)
            client->abortRequest(m_request);
    }
    m_request = 0;
    reset();
    emit optimizationFinished(false, QString(), QStringLiteral("请求超时，请检查网络连接"));
}

void AiOptimizationService::cancelOptimization()
{
    if (m_request != 0) {
        ApiManager *client = m_client ? m_client.data() : ApiManager::instance();
        if (client)
            client->abortRequest(m_request);
        m_request = 0;
    }
    reset();
}

void AiOptimizationService::reset()
{
    if (m_timer->isActive())
        m_timer->stop();
    m_busy = false;
}
