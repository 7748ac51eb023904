#pragma once

#include "cloud/ApiManager.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QTimer;

// Polishes a script's text through the cloud's text-polish endpoint: one
// request at a time, at most 30 s; the outcome arrives through
// optimizationFinished. The polished text comes back as plain text (the
// service's HTML entities decoded, an English preamble removed).
class AiOptimizationService : public QObject
{
    Q_OBJECT

public:
    // client: the REST client to use; null means ApiManager::instance().
    explicit AiOptimizationService(QObject *parent = nullptr, ApiManager *client = nullptr);
    ~AiOptimizationService() override;

    void optimizeText(const QString &text, const QString &polishType);
    void cancelOptimization();
    bool isBusy() const { return m_busy; }

    static QString polishTypeLabel(const QString &type);
    // The polished text of a successful reply: entities decoded, preamble
    // removed, trimmed.
    static QString cleanPolishedText(const QString &text);

    static constexpr int kMaxTextLength = 5000;
    static constexpr int kTimeoutMs = 30000;
    // Tests shorten the wait.
    void setTimeoutInterval(int ms);

signals:
    void optimizationFinished(bool success, const QString &optimizedText, const QString &errorMessage = QString());

private slots:
    void onTimeout();

private:
    void onReply(const ApiManager::Outcome &outcome);
    void reset();

    QPointer<ApiManager> m_client;
    QTimer *m_timer = nullptr;
    ApiManager::RequestId m_request = 0;
    bool m_busy = false;
    bool m_preserveFormat = false;
};
