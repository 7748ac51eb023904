#include "dock/WeChatDockHandler.h"

#include "platform/Win32Constants.h"

#include <QStringList>

namespace w32 = tivra::platform::w32;

bool WeChatDockHandler::isAuxiliaryWindow(const WeChatWindowSnapshot &s)
{
    // WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_THICKFRAME
    constexpr quint32 kPopupStyle = w32::WS_POPUP | w32::WS_VISIBLE | w32::WS_CLIPSIBLINGS | w32::WS_CLIPCHILDREN
                                    | w32::WS_CAPTION | w32::WS_THICKFRAME;
    static const QStringList mediaViewerTitles{QStringLiteral("图片和视频"), QStringLiteral("图片"),
                                               QStringLiteral("视频"), QStringLiteral("Photos and Videos"),
                                               QStringLiteral("Image"), QStringLiteral("Video")};
    if (s.isToolWindow)
        return true;
    const QString t = s.title.trimmed();
    const bool mainTitle = t.compare(QStringLiteral("微信"), Qt::CaseInsensitive) == 0
                           || t.compare(QLatin1String("WeChat"), Qt::CaseInsensitive) == 0;
    if (s.style == kPopupStyle && mainTitle)
        return true;
    if (mainTitle && s.width > 0 && s.width < 450 && s.height > 0 && s.height < 550)
        return true;
    if (s.className.compare(QLatin1String("TitleBarWindow"), Qt::CaseInsensitive) == 0
        || s.className.compare(QLatin1String("ImagePreview"), Qt::CaseInsensitive) == 0)
        return true;
    for (const char *part : {"ToolSaveBits", "ToolTip", "DropShadow"}) {
        if (s.className.contains(QLatin1String(part), Qt::CaseInsensitive))
            return true;
    }
    for (const QString &viewer : mediaViewerTitles) {
        if (t.compare(viewer, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
