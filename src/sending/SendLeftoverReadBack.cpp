// The read back of a chat client's input after a send's paste, before its
// Enter: the Enter goes only where the input holds exactly what the send
// pasted there.

#include "sending/SendLeftoverInternal.h"

#include "sending/PasteTaken.h"

#include <QDebug>

using namespace send_leftover_detail;

bool SendLeftover::needsReadBack() const
{
    // A confirmed send into an input it did not read checks what arrived too.
    return (m_noCopy || m_confirmed || m_pastedOver) && !m_readBack && (!m_text.isEmpty() || m_objects > 0);
}

void SendLeftover::readBack(ClipboardManager *clipboard, QObject *context, std::function<bool()> mayType,
                            std::function<void(bool)> done)
{
    if (m_withheld) {
        done(false);
        return;
    }
    if (!needsReadBack()) {
        done(true);
        return;
    }
    readInput(clipboard, context, mayType, [this, done](const Content &content) {
        std::function<void(bool)> answer = done;
        if (content.interrupted) {
            qWarning().noquote() << "SendLeftover - 回读输入框时发送被中断 target=" + hexHandle(m_target);
            done(false);
            return;
        }
        if (content.unknown) {
            if (m_confirmed) {
                // The user's word covers an input that cannot be read; that
                // the reply arrived is not known, and the user is told so.
                m_readBack = true;
                m_carried = true;
                m_unchecked = true;
                done(true);
                return;
            }
            withhold("粘贴后输入框内容无法读取，不按回车，等待用户确认", answer, HoldKind::Unreadable);
            return;
        }
        if (!content.copied) {
            if (m_confirmed) {
                // The user chose to send without a read: its Enter goes, and
                // what the input held goes with it. Whether the keys reached
                // an input at all (the focus may be on the page beside it) is
                // not known: the user is told so.
                m_readBack = true;
                m_carried = true;
                m_unchecked = true;
                done(true);
                return;
            }
            // What the send just pasted did not copy out: the input does not
            // copy, or the keys reached something else. This send waits; the
            // client is known not to copy only where no copy of it ever came.
            book().noteCopy(m_root, LeftoverBook::CopyEvidence::Nothing);
            withhold("粘贴后读不到输入框内容，不按回车，等待用户确认", answer, HoldKind::Unreadable);
            return;
        }
        // Line breaks at the end as the input copies them out.
        auto body = [](const QString &text) {
            QString t = normalized(text);
            while (t.endsWith(QLatin1Char('\n')))
                t.chop(1);
            return t;
        };
        const bool exactly = content.objects == m_objects && body(content.text) == body(m_text);
        if (!exactly && isMessageLog(m_root, m_conversation, content)) {
            // Not the input's copy: the paste went wherever the keys go.
            withhold("粘贴后读取到的是会话的聊天记录而不是输入框的内容，不按回车，等待用户确认", answer, HoldKind::Unreadable);
            return;
        }
        if (m_pastedOver && content.objects > 0 && !body(m_text).isEmpty()
            && !body(content.text).contains(body(m_text))) {
            // The pictures came, the text did not: the target read the text's
            // paste only after the clipboard held what came next. Nothing of
            // the user's is in question, and the input did copy: no hold, but
            // no Enter, and the user is told the text did not arrive.
            PasteTaken::noteShortfall(m_target, PasteTaken::Outcome::TextMissing, true);
            qWarning().noquote() << "SendLeftover - 粘贴后回读输入框：图片已到，文字没有进入输入框（目标窗口读取文字时剪贴板已换成下一项），不按回车，发送未完成 target="
                    + hexHandle(m_target);
            done(false);
            return;
        }
        if (!body(m_text).isEmpty() && !body(content.text).contains(body(m_text))) {
            // Not the paste as pasted: the copy of the read before it, come
            // late, or a paste the client changed. That decides this send.
            book().noteCopy(m_root, m_lateCopy ? LeftoverBook::CopyEvidence::Late : LeftoverBook::CopyEvidence::OnTime);
            withhold("粘贴后读到的内容不是本次粘贴的内容（迟到的复制或被客户端改动），输入框内容无法确认，不按回车，等待用户确认",
                     answer, HoldKind::Unreadable);
            return;
        }
        if (!m_lateCopy)  // a copy of this send's came late: its reads are not on time
            book().noteCopy(m_root, LeftoverBook::CopyEvidence::OnTime);
        if (!exactly && !m_noCopy && !m_confirmed) {
            // Read back only for a paste over another: the text arrived, and
            // what became of the pictures is the paste wait's word (an input
            // may hold a dropped file as its path).
            m_readBack = true;
            done(true);
            return;
        }
        if (!exactly && m_confirmed) {
            // The user chose to send into what the input holds: it goes along.
            m_carried = true;
        } else if (!exactly) {
            withhold("粘贴后输入框里不只有本次粘贴的内容，不按回车", answer);
            return;
        }
        m_readBack = true;
        done(true);
    });
}
