#include "ai/ChatMessageExtractor.h"

#include <QList>
#include <QRegularExpression>

namespace {

constexpr int kLongestTimestamp = 24;
constexpr int kLongestMessage = 200;

// Building blocks of the notice shapes: a quoted name, a pronoun, a bare name.
#define QUOTED "[\"“「][^\"“”「」]{1,32}[\"”」]"
#define PRONOUN "(?:你|我|您|对方|自己)"
#define NAME "[^\\s\"“”「」:：]{1,20}"
#define PAT_VERB "(?:拍了拍|戳了戳|戳一戳|抖了抖|抖一抖)"
#define OPEN "[\\[【(（]"
#define CLOSE "[\\]】)）]"

struct NoticeShape
{
    const char *pattern;
    bool statementOnly;  // a line asking something (ending in ? or a question particle) is not this notice
};

// Notices of the chat clients and of the shop systems, each matched against
// the whole trimmed line.
const NoticeShape kNoticeShapes[] = {
    // "张三 拍了拍 李四", "\"小明\" 拍了拍我的肩膀", "小明戳了戳你": both sides must
    // read as names (quoted, a pronoun, or set off by blanks).
    {"^(?:" QUOTED "\\s*|" PRONOUN "\\s*|" NAME "\\s+)" PAT_VERB "(?:\\s*" QUOTED "|\\s*" PRONOUN "|\\s+" NAME ").{0,24}$",
     false},
    {"^" NAME PAT_VERB "(?:" QUOTED "|" PRONOUN ").{0,24}$", false},
    {"^" PAT_VERB "(?:\\s+" NAME "|\\s*" QUOTED ")$", false},  // the name of the one who patted cut off
    {"^(?:" QUOTED "|" PRONOUN "|" NAME ")\\s*撤回了一条消息(?:\\s*重新编辑)?$", false},
    {"^[-—–=\\s]*以下(?:是|为)新消息[-—–=\\s]*$", false},
    {"^以上是打招呼的(?:内容|消息)[。.]?$", false},
    {"^(?:你已添加了.{1,40}[，,]\\s*)?现在(?:我们)?可以开始聊天了[。.!！]?$", false},
    {"^(?:" QUOTED "|" PRONOUN "|" NAME ")\\s*邀请(?:你|您)(?:和.{1,200})?加入了?群聊.{0,200}$", false},
    // Shop-system labels and status lines.
    {"^(?:" OPEN "(?:系统消息|系统提示|温馨提示)" CLOSE ".*|(?:系统消息|系统提示|温馨提示)(?:\\s*[:：].*)?)$", false},
    {"^" OPEN "?(?:您的|你的)?订单(?:号?\\s*[:：]?\\s*[A-Za-z0-9]+\\s*)?已(?:发货|签收|付款|支付|取消|关闭|完成|退款|确认收货|下单|提交|创建|改价|揽收|出库).{0,20}$",
     true},
    {"^" OPEN "?(?:商家|卖家|您的包裹|你的包裹|包裹|宝贝|商品)?已发货.{0,30}$", true},
    {"^" OPEN "?物流(?:信息|详情|动态)(?:已?更新)?" CLOSE "?(?:\\s*[:：].*)?$", false},
    {"^" OPEN "?(?:邀请(?:您|你)?评价|评价邀请|服务评价|(?:买家|客户|用户|对方)?已评价|请(?:您|你)?对(?:本次|我的)服务(?:进行)?评价|请(?:您|你)?为本次服务(?:进行)?评价).{0,30}$",
     true},
    {"^(?:当前|本次|该)?会话(?:已|被|由).{0,30}$", true},
    {"^(?:已为(?:您|你)转接.{0,30}|转接(?:成功|失败|中).{0,30}|(?:" QUOTED "|" NAME ")\\s*将(?:会话|对话|你|您)?转接(?:给|至|到).{1,30}|(?:会话)?已(?:被)?转接?(?:给|至|到).{1,30})$",
     true},
    {"^欢迎光临.{0,80}$", false},
};

#undef QUOTED
#undef PRONOUN
#undef NAME
#undef PAT_VERB
#undef OPEN
#undef CLOSE

struct CompiledShape
{
    QRegularExpression expression;
    bool statementOnly;
};

const QList<CompiledShape> &noticeShapes()
{
    static const QList<CompiledShape> shapes = [] {
        QList<CompiledShape> list;
        for (const NoticeShape &shape : kNoticeShapes)
            list.append({QRegularExpression(QString::fromUtf8(shape.pattern)), shape.statementOnly});
        return list;
    }();
    return shapes;
}

bool asksSomething(const QString &line)
{
    static const QRegularExpression question(QStringLiteral("[?？吗呢]\\s*$"));
    return question.match(line).hasMatch();
}

const QStringList &staffSenderMarkers()
{
    static const QStringList markers = {QStringLiteral("客服"), QStringLiteral("商家"), QStringLiteral("店铺"),
                                        QStringLiteral("卖家"), QStringLiteral("官方"), QStringLiteral("智能助手")};
    return markers;
}

const QStringList &inputHints()
{
    static const QStringList hints = {QStringLiteral("请输入消息"),      QStringLiteral("发送(S)"),
                                      QStringLiteral("发送（S）"),       QStringLiteral("Enter/Alt+S发送"),
                                      QStringLiteral("Ctrl+Enter换行"), QStringLiteral("已读")};
    return hints;
}

bool containsAny(const QString &text, const QStringList &phrases)
{
    for (const QString &phrase : phrases) {
        if (text.contains(phrase))
            return true;
    }
    return false;
}

} // namespace

ChatMessageExtractor::ChatMessageExtractor(QObject *parent)
    : QObject(parent)
{
}

bool ChatMessageExtractor::isTimestampLine(const QString &line)
{
    if (line.size() > kLongestTimestamp)
        return false;
    static const QRegularExpression timestamp(QStringLiteral(
        "^(\\d{4}[-/]\\d{1,2}[-/]\\d{1,2}(\\s+\\d{1,2}:\\d{2}(:\\d{2})?)?|\\d{1,2}月\\d{1,2}日(\\s*\\d{1,2}:\\d{2}(:\\d{2})?)?"
        "|\\d{1,2}:\\d{2}(:\\d{2})?|今天\\s*\\d{0,5}:?\\d{0,2}|昨天\\s*\\d{0,5}:?\\d{0,2}|前天\\s*\\d{0,5}:?\\d{0,2}|刚刚"
        "|\\d+分钟前|\\d+小时前|星期[一二三四五六日])$"));
    return timestamp.match(line).hasMatch();
}

bool ChatMessageExtractor::isMeaningfulText(const QString &line)
{
    if (line.size() > kLongestMessage)
        return false;
    static const QRegularExpression numbersOnly(QStringLiteral("^[\\d\\s.,-]+$"));
    static const QRegularExpression punctuationOnly(QStringLiteral("^[\\p{P}\\s]+$"));
    return !numbersOnly.match(line).hasMatch() && !punctuationOnly.match(line).hasMatch();
}

QString ChatMessageExtractor::stripSenderPrefix(const QString &line)
{
    static const QRegularExpression prefix(QStringLiteral("^[^:：]{1,10}[:：]\\s*"));
    static const QRegularExpression digitsOnly(QStringLiteral("^\\d+$"));
    const QRegularExpression trailing(QStringLiteral("[:：\\s]+$"));
    QString text = line.trimmed();
    const QRegularExpressionMatch match = prefix.match(text);
    if (match.hasMatch()) {
        const QString name = match.captured(0).remove(trailing);
        if (!digitsOnly.match(name).hasMatch())
            text = text.mid(match.capturedLength(0));
    }
    return text.trimmed();
}

bool ChatMessageExtractor::isStaffOrAutoReplyLine(const QString &line)
{
    static const QRegularExpression senderPrefix(QStringLiteral("^[^:：]{0,10}[:：]"));
    const QRegularExpressionMatch match = senderPrefix.match(line);
    if (match.hasMatch() && containsAny(match.captured(0), staffSenderMarkers()))
        return true;
    // Marked as an automatic reply: "[自动回复]..." at either end, "自动回复：...",
    // or a sender prefix holding it. A customer asking "是自动回复吗" is kept.
    static const QRegularExpression autoReply(QStringLiteral(
        "^[\\[【(（]自动回复[\\]】)）]|^自动回复\\s*[:：]|[\\[【(（]自动回复[\\]】)）]\\s*$|^[^:：]{0,10}自动回复[^:：]{0,10}[:：]"));
    return autoReply.match(line).hasMatch();
}

bool ChatMessageExtractor::isSystemNotice(const QString &line)
{
    const QString text = line.trimmed();
    if (text.isEmpty())
        return false;
    const bool question = asksSomething(text);
    for (const CompiledShape &shape : noticeShapes()) {
        if (shape.statementOnly && question)
            continue;
        if (shape.expression.match(text).hasMatch())
            return true;
    }
    return false;
}

bool ChatMessageExtractor::isInputHint(const QString &line)
{
    // Made of hints only (blanks, punctuation and digits aside).
    QString rest = line;
    bool found = false;
    for (const QString &hint : inputHints()) {
        if (rest.contains(hint)) {
            rest.remove(hint);
            found = true;
        }
    }
    static const QRegularExpression filler(QStringLiteral("[\\p{P}\\p{S}\\s\\d]"));
    rest.remove(filler);
    return found && rest.isEmpty();
}

QStringList ChatMessageExtractor::extractCustomerMessages(const QStringList &lines, int maxCount)
{
    QStringList out;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.size() < 2 || isTimestampLine(line) || isSystemNotice(line) || isInputHint(line)
            || isStaffOrAutoReplyLine(line) || !isMeaningfulText(line))
            continue;
        const QString message = stripSenderPrefix(line);
        if (!message.isEmpty())
            out.append(message);
    }
    if (maxCount <= 0)
        return {};
    if (out.size() > maxCount)
        out = out.mid(out.size() - maxCount);
    return out;
}

QString ChatMessageExtractor::joinMessages(const QStringList &lines)
{
    return lines.join(QLatin1Char(' '));
}
