#include "ai/DockAssistPipeline.h"

#include "ai/DockChatRead.h"
#include "ai/VisionExtractClient.h"

#include <QCoreApplication>
#include <QDebug>

namespace {

void report(const std::function<void(const QString &)> &callback, const QString &text)
{
    if (callback)
        callback(text);
}

} // namespace

DockAssistPipelineResult runAssistPipeline(const DockAssistPipelineInput &input)
{
    DockAssistPipelineResult result;
    const QString manual = input.manualText.trimmed();
    const bool willReadWindow = input.targetWindow != 0 && (input.readMode == 1 || manual.isEmpty());
    const QString hwnd = QString::number(input.targetWindow, 16);

    // A cancelled request stops between stages and sends nothing more: no
    // fallback to the typed text, no recommendation request.
    const auto cancelled = [&input, &result] {
        if (!input.cancel.isCancelled())
            return false;
        result = DockAssistPipelineResult();
        result.error = QString::fromUtf8(VisionExtractClient::kCancelledText);
        return true;
    };
    if (cancelled())
        return result;

    DockChatReadResult chat;
    bool haveMessage = false;
    if (willReadWindow) {
        report(input.onStatus, QCoreApplication::translate("DockAssistPipeline", "正在读取聊天内容…"));
        chat = readDockChatContextOf(input.targetWindow, input.platform, input.cancel);
        if (!chat.latestCustomerMessage.isEmpty()) {
            const QString transcript = chat.transcript.trimmed();
            report(input.onChatContext, transcript.isEmpty() ? chat.latestCustomerMessage.trimmed() : transcript);
            haveMessage = true;
        }
    }
    if (cancelled())
        return result;

    if (!haveMessage) {
        if (manual.isEmpty()) {
            const QString reason = chat.error.isEmpty() ? QStringLiteral("no_customer_message") : chat.error;
            qWarning().noquote() << "[DockAssist] early_error platform=" << chat.platform << "hwnd=" << hwnd
                                 << "willReadWindow=" << willReadWindow << "error=" << reason;
            result.error = chat.error.isEmpty() ? QCoreApplication::translate("DockAssistPipeline", "无法读取聊天内容，请粘贴客户消息后重试") : chat.error;
            return result;
        }
        qInfo().noquote() << "[DockAssist] fallback_manual platform=" << chat.platform << "hwnd=" << hwnd
                          << "readError=" << chat.error << "manualChars=" << manual.size();
        chat.latestCustomerMessage = manual;
        chat.customerMessages = QStringList{manual};
    }

    report(input.onStatus, QCoreApplication::translate("DockAssistPipeline", "正在检索相关话术…"));

    DockAssistRequest request;
    request.platformKey = chat.platform;
    request.customerMessage = chat.latestCustomerMessage;
    request.chatContext = chat.transcript;
    request.customerMessages = chat.customerMessages;
    request.categoryId = 0;
    request.connectionName = input.connectionName;
    request.cancel = input.cancel;
    const std::function<void(const QString &)> onStatus = input.onStatus;
    request.onPhase = [onStatus](DockAssistStatusPhase phase) {
        if (phase == DockAssistStatusPhase::AiGenerating)
            report(onStatus, QCoreApplication::translate("DockAssistPipeline", "AI 正在生成推荐话术…"));
    };

    if (cancelled())
        return result;
    DockAssistRecommendation rec = recommendAssistScripts(request);
    if (cancelled())
        return result;
    result.scripts = std::move(rec.scripts);
    result.recommendedScript = std::move(rec.recommendedScript);
    result.generatedScripts = std::move(rec.generatedScripts);
    result.customerIntent = std::move(rec.customerIntent);
    result.customerEmotion = std::move(rec.customerEmotion);
    result.urgency = std::move(rec.urgency);
    result.notice = std::move(rec.notice);
    return result;
}
