#include "sending/senders/WeComeSender.h"

#include "sending/ClipboardManager.h"
#include "sending/HtmlClipboardHelper.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

ChatSenderFrame::Values WeComeSender::weComValues()
{
    Values v;
    v.startDelayMs = 50;
    v.attachmentForm = AttachmentForm::ProbedFileList;
    v.attachmentPasteDelayMs = 120;
    return v;
}

WeComeSender::WeComeSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent)
    : ChatSenderFrame("WeComeSender", weComValues(), clipboard, windows, parent)
{
}

bool WeComeSender::hasSendableContent(const Script &script)
{
    return !script.plainContent.isEmpty() || !script.imageFiles.split(QLatin1Char('|'), Qt::SkipEmptyParts).isEmpty()
        || !script.contentItems().isEmpty() || !resolveAttachment(script.attachmentFile).isEmpty();
}

void WeComeSender::startScript(const Script &script)
{
    if (!hasSendableContent(script)) {
        finish(true);
        return;
    }
    const bool autoSend = shouldAutoSend();
    later(values().startDelayMs, [this, script, autoSend] {
        whenInputVerified([this, script, autoSend] {
            if (!sendScriptAsCombinedHtml(script, autoSend))
                finishCombinedSend(false);
        });
    });
}

void WeComeSender::startSegment(const Script &segment, bool last)
{
    const bool autoSend = !last || shouldAutoSend();
    if (!hasSendableContent(segment)) {
        nextSegment(values().emptySegmentGapMs);
        return;
    }
    if (!sendScriptAsCombinedHtml(segment, autoSend))
        fail("sendNextSegment", QStringLiteral("发送失败"));
}

bool WeComeSender::sendScriptAsCombinedHtml(const Script &script, bool autoSend)
{
    QClipboard *systemClipboard = QGuiApplication::clipboard();
    if (!systemClipboard) {
        warn("sendScriptAsCombinedHtml", QStringLiteral("系统剪贴板不可用"));
        return false;
    }
    m_autoSend = autoSend;
    const QString text = HtmlClipboardHelper::scriptPlainText(script);
    const QString attachment = resolveAttachment(script.attachmentFile);
    const bool noImages = script.imageFiles.split(QLatin1Char('|'), Qt::SkipEmptyParts).isEmpty();
    if (text.isEmpty() && noImages && script.contentItems().isEmpty() && !attachment.isEmpty()) {
        later(100, [this, attachment] { sendAttachmentItem(attachment, 0); });
        return true;
    }
    QMimeData *payload = HtmlClipboardHelper::createScriptHtmlMimeData(script);
    if (payload) {
        m_payloadText = payload->text();
        m_payloadPictures = int(payload->html().count(QLatin1String("<img")));
        m_payloadPending = true;
    }
    if (!payload) {
        warn("sendScriptAsCombinedHtml", QStringLiteral("构造剪贴板载荷失败"));
        return false;
    }
    // A clipboard another program holds (or takes right after us) must not
    // lead to a paste of whatever it carries.
    const QString expected = payload->text();
    if (!SendConvention::clipboardAvailable()) {
        delete payload;
        warn("sendScriptAsCombinedHtml", QStringLiteral("设置剪贴板失败"));
        return false;
    }
    ClipboardManager::beginInternalWrite();
    ClipboardManager::rememberInternalWrite(text);
    ClipboardManager::placeOwn(payload);
    const bool written = systemClipboard->text() == expected;
    ClipboardManager::endInternalWrite();
    if (!written) {
        warn("sendScriptAsCombinedHtml", QStringLiteral("设置剪贴板失败"));
        return false;
    }

    later(30, [this, autoSend, attachment] {
        if (!pasteIntoTarget("sendScriptAsCombinedHtml")) {
            warn("sendScriptAsCombinedHtml", QStringLiteral("模拟粘贴失败"));
            finishCombinedSend(false);
            return;
        }
        m_payloadPending = false;
        if (attachment.isEmpty() && !autoSend) {
            finishCombinedSend(true);
            return;
        }
        later(120, [this, autoSend, attachment] { whenPasteVerified([this, autoSend, attachment] {
            if (attachment.isEmpty()) {
                if (!pressEnterInTarget("sendScriptAsCombinedHtml")) {
                    warn("sendScriptAsCombinedHtml", QStringLiteral("自动发送回车失败"));
                    finishCombinedSend(false);
                    return;
                }
                finishCombinedSend(true);
                return;
            }
            if (!autoSend) {
                sendAttachmentItem(attachment, 0);
                return;
            }
            if (!pressEnterInTarget("sendScriptAsCombinedHtml")) {
                fail("sendScriptAsCombinedHtml", QStringLiteral("正文自动发送回车失败"));
                return;
            }
            later(500, [this, attachment] { sendAttachmentItem(attachment, 0); });
        }); });
    });
    return true;
}

void WeComeSender::notePaste(SendLeftover &leftover) const
{
    if (!m_payloadPending) {
        leftover.pastedObjects(1);  // the attachment's file
        return;
    }
    leftover.pastedText(m_payloadText);
    leftover.pastedObjects(m_payloadPictures);
}

void WeComeSender::attachmentPasted()
{
    if (!m_autoSend) {
        finishCombinedSend(true);
        return;
    }
    later(500, [this] { whenPasteVerified([this] {
        if (!pressEnterInTarget("sendAttachmentFileWithRetry")) {
            warn("sendAttachmentFileWithRetry", QStringLiteral("附件自动发送回车失败"));
            finishCombinedSend(false);
            return;
        }
        finishCombinedSend(true);
    }); });
}

void WeComeSender::finishCombinedSend(bool success)
{
    if (!success) {
        finish(false);
        return;
    }
    if (segmentedSending()) {
        nextSegment(segmentGapMs());
        return;
    }
    finish(true);
}
