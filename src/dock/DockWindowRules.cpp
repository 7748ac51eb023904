#include "dock/DockWindowRules.h"

#include "platform/Platform.h"

namespace p = tivra::platform;

namespace dockrules {

bool containsAny(const QString &text, const QStringList &words)
{
    for (const QString &word : words) {
        if (text.contains(word, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool equalsAny(const QString &text, const QStringList &words)
{
    for (const QString &word : words) {
        if (text.compare(word, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool startsWithAny(const QString &text, const QStringList &words)
{
    for (const QString &word : words) {
        if (text.startsWith(word, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

p::WindowId rootOrSelf(p::WindowId window)
{
    p::Windows &windows = p::current().windows();
    const p::WindowId root = windows.related(window, p::Windows::Relation::Root);
    return root != 0 && windows.isWindow(root) ? root : window;
}

bool isAuxiliaryChatClass(const QString &className)
{
    static const QStringList whole{QStringLiteral("TitleBarWindow"), QStringLiteral("ImagePreview"),
                                   QStringLiteral("#32770")};
    static const QStringList parts{QStringLiteral("ToolSaveBits"), QStringLiteral("ToolTip"),
                                   QStringLiteral("DropShadow")};
    return equalsAny(className, whole) || containsAny(className, parts);
}

bool hasPickerTitlePrefix(const QString &trimmedTitle)
{
    static const QStringList prefixes{QStringLiteral("转发"), QStringLiteral("Forward"), QStringLiteral("选择联系人"),
                                      QStringLiteral("选择聊天"), QStringLiteral("Send to ")};
    return startsWithAny(trimmedTitle, prefixes);
}

int mulDiv(int a, int b, int c)
{
    if (c == 0)
        return 0;
    const qint64 product = qint64(a) * b;
    const qint64 half = (c > 0 ? c : -c) / 2;
    const bool negative = (product < 0) != (c < 0);
    const qint64 magnitude = ((product < 0 ? -product : product) + half) / (c > 0 ? c : -c);
    return int(negative ? -magnitude : magnitude);
}

} // namespace dockrules
