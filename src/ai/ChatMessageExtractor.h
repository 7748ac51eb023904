#pragma once

// Reduces lines read out of a chat window to the lines a customer wrote:
// time stamps, notices of the chat client or the shop system, input-box hints,
// lines of staff or auto-reply senders, and lines without content are
// dropped; a leading "name:" is cut off; the last maxCount lines are kept.
//
// A notice is recognised by the shape of the whole line ("张三 拍了拍 李四",
// "订单已签收", "—— 以下是新消息 ——"), never by a phrase found somewhere in
// it: a customer writing "拍了拍照片" or "订单已经三天了" is kept.
//
// Pure text rules, reentrant: any thread.

#include <QObject>
#include <QString>
#include <QStringList>

class ChatMessageExtractor : public QObject
{
    Q_OBJECT

public:
    explicit ChatMessageExtractor(QObject *parent = nullptr);

    // The customer lines of lines, in order, at most the last maxCount of them
    // (none for maxCount 0 or less).
    static QStringList extractCustomerMessages(const QStringList &lines, int maxCount);

    // A date or time label of up to 24 characters (2024-05-01 10:00, 5月1日,
    // 14:05, 昨天 12:30, 刚刚, 3分钟前, 星期三).
    static bool isTimestampLine(const QString &line);
    // At most 200 characters and not made only of digits or only of punctuation.
    static bool isMeaningfulText(const QString &line);
    // The line without a leading "name:" or "name：" (a name of 1 to 10
    // characters that is not all digits, so "12:30 到了吗" keeps its hour).
    static QString stripSenderPrefix(const QString &line);
    // A line whose sender prefix names staff (客服, 商家, ...) or that is
    // marked as an automatic reply.
    static bool isStaffOrAutoReplyLine(const QString &line);
    // A notice of the chat client or the shop system, by its whole shape.
    static bool isSystemNotice(const QString &line);
    // A hint or button label of the input area ("请输入消息", "发送(S)", "已读").
    static bool isInputHint(const QString &line);
    static QString joinMessages(const QStringList &lines);
};
