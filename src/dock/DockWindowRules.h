#pragma once

// Small shared pieces of the chat clients' window rules: word-list tests,
// the root of a window and the classes and title prefixes that WeChat and
// WeCom use for windows that are not chat windows. Pure or read-only; any
// thread.

#include "platform/Types.h"

#include <QString>
#include <QStringList>

namespace dockrules {

// text contains one of the words (case-insensitive).
bool containsAny(const QString &text, const QStringList &words);
// text equals one of the words (case-insensitive).
bool equalsAny(const QString &text, const QStringList &words);
// text starts with one of the words (case-insensitive).
bool startsWithAny(const QString &text, const QStringList &words);

// The root (GA_ROOT) of a window when that is a window, else the window itself.
tivra::platform::WindowId rootOrSelf(tivra::platform::WindowId window);

// Title bars, image previews, dialogs, tool tips, shadows (whole class names
// "TitleBarWindow", "ImagePreview", "#32770"; parts "ToolSaveBits", "ToolTip",
// "DropShadow").
bool isAuxiliaryChatClass(const QString &className);
// The forwarding and contact-picker titles: "转发", "Forward", "选择联系人",
// "选择聊天" and "Send to " as prefixes of the trimmed title.
bool hasPickerTitlePrefix(const QString &trimmedTitle);

// a * b / c rounded half away from zero; 0 when c is 0.
int mulDiv(int a, int b, int c);

} // namespace dockrules
