#pragma once

// Fixed knowledge of auto-reply, built once and read from any thread:
//  - the platform table (key, display name, whether the platform takes part
//    in the checks over all platforms: turn-taking, "any other platform on",
//    the category check);
//  - the per-platform click geometry and post-click wait rows;
//  - the random-emoji list and the rule that draws from it;
//  - the word lists of the per-client handlers;
//  - the texts of a failed workbench binding;
//  - safeFutureResult, the guarded read of a background task's result.

#include <QDebug>
#include <QFuture>
#include <QFutureWatcher>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

struct AutoReplyPlatform
{
    QString key;
    QString displayName;
    bool monitored = true;
};

namespace autoreply {

// The twelve platforms in table order.
const QList<AutoReplyPlatform> &platformTable();
// The display name of the first row with exactly this key; the key itself otherwise.
QString displayNameOf(const QString &key);
bool isTableKey(const QString &key);

// Platforms whose reminder popup starts a reply cycle.
bool isPopupClient(const QString &key);

// Click geometry held by a client's handler, and the post-click wait held by
// the manager. Rows in the order in which the settings are loaded and saved.
struct ClickGeometry
{
    QString key;
    bool hasGeometry = false;
    QString offsetName;  // setting name of the offset after the platform prefix
    double defaultRatio = 0.5;
    double ratioMin = 0.0;
    double ratioMax = 1.0;
    int defaultOffset = 70;
    int offsetMin = 0;
    int offsetMax = -1;  // -1: no upper bound
    int defaultWaitMs = 1000;
};
const QList<ClickGeometry> &clickGeometryTable();
const ClickGeometry *clickGeometry(const QString &key);
constexpr int kMinPostClickWaitMs = 500;
constexpr int kMaxPostClickWaitMs = 10000;
double clampRatio(const ClickGeometry &row, double value);
int clampOffset(const ClickGeometry &row, int value);

// The random-emoji list (thirty entries).
const QStringList &emojiList();
// text + " " + an emoji of list whose index differs from *lastIndex (when the
// list has more than one entry); *lastIndex is updated. random32 draws a
// uniform 32-bit value. An empty text or list gives the text unchanged.
QString appendEmoji(const QString &text, const QStringList &list, int *lastIndex,
                    const std::function<quint32()> &random32);

// Handler word lists.
extern const char *const kPinduoduoPopupClass;          // "MsgRemindDlg"
extern const char *const kWorkbenchPopupClassFragment;  // "QWindowToolSaveBits" (1688, Jingdong, Qianniu)
extern const char *const kDoudianMessageWindowTitle;
extern const char *const kXiaohongshuTargetClassFragment;
extern const char *const kWeChatStoreRenderClass;
extern const char *const kWeChatStoreLegacyTitle;
const QStringList &xiaohongshuPopupKeywords();
const QStringList &weChatStorePopupKeywords();
const QStringList &qqIgnoredConversations();
// A QQ conversation that is never answered: its trimmed name equals or begins
// with a listed name (case-sensitive).
bool isIgnoredQQConversation(const QString &name);
const QStringList &agisoWaitPatterns();

// A failed workbench binding of a popup client: the warning logged (empty
// when the client logs none) and the user text.
QString bindFailureWarning(const QString &key);
extern const char *const kBindFailureText;  // "无法绑定工作台窗口"

// Logs what a background task threw (the exception's own text for the
// standard family, unwrapped from Qt's carrier), with the caller's tag.
void logTaskException(const char *tag, std::exception_ptr error);

} // namespace autoreply

// The first result of a finished background task; a task that threw is
// logged (with the tag, never with its data) and gives fallback.
template<typename T>
T safeFutureResult(QFutureWatcher<T> *watcher, const char *tag, const T &fallback = T())
{
    if (!watcher)
        return fallback;
    QFuture<T> future = watcher->future();
    try {
        future.waitForFinished();
        if (future.resultCount() < 1)
            return fallback;
        return future.resultAt(0);
    } catch (...) {
        autoreply::logTaskException(tag, std::current_exception());
    }
    return fallback;
}
