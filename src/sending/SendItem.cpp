#include "sending/SendItem.h"

#include "core/AppSettings.h"
#include "platform/Platform.h"

#include <QFileInfo>
#include <QImageReader>

namespace SendConvention {

ImageSizeClass classifyImageSize(qint64 pixels, qint64 bytes)
{
    if (pixels >= 1500000 || bytes >= 819200)
        return ImageSizeClass::Large;
    if (pixels < 600000 && bytes < 256000)
        return ImageSizeClass::Small;
    return ImageSizeClass::Medium;
}

bool wantsEnter(bool forceAutoSend)
{
    return forceAutoSend || AppSettings::instance().effectiveAutoSend();
}

void appendSegmentEnter(QList<SendItem> &items, bool lastSegment, bool forceAutoSend)
{
    bool hasEnter = false;
    for (const SendItem &item : std::as_const(items))
        hasEnter = hasEnter || item.type == SendItemEnterKey;
    if (hasEnter || items.isEmpty() || (lastSegment && !wantsEnter(forceAutoSend)))
        return;
    SendItem enter;
    enter.type = SendItemEnterKey;
    enter.ordinal = int(items.size());
    items << enter;
}

void measureImageFile(const QString &path, qint64 *pixels, qint64 *bytes)
{
    const QSize size = QImageReader(path).size();
    const qint64 p = (size.width() > 0 && size.height() > 0) ? qint64(size.width()) * size.height() : 0;
    if (pixels)
        *pixels = p;
    if (bytes)
        *bytes = QFileInfo(path).size();
}

bool clipboardAvailable()
{
    return tivra::platform::current().clipboard().probeOpen().ok;
}

} // namespace SendConvention
