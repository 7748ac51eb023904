#include "core/ScriptTitleIcons.h"

#include <QCoreApplication>
#include <QHash>
#include <QIcon>
#include <QPainter>

namespace {

const QString kPicturesIcon = QStringLiteral(":/icons/image.png");
const QString kHotkeyIcon = QStringLiteral(":/icons/keyboard.svg");
const QString kAttachmentIcon = QStringLiteral(":/icons/attachment.svg");

const QString kKeyboardGlyph = QStringLiteral("\u2328");
const QString kClipGlyph = QStringLiteral("\U0001F4CE");
const QString kCameraGlyph = QStringLiteral("\U0001F4F7");

QHash<QString, QPixmap> &pixmapCache()
{
    static QHash<QString, QPixmap> cache;
    return cache;
}

// Pictures icon with a white round badge holding the attachment mark in its
// top-right corner.
QPixmap picturesWithAttachment(const QPixmap &pictures)
{
    QPixmap result = pictures;
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    const int width = result.width();
    const int badge = 5 * width <= 79 ? 9 : (5 * width) / 8;
    const QRect badgeRect(width - badge, 0, badge, badge);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 230));
    painter.drawEllipse(badgeRect);

    const QPixmap clip = cachedIconPixmap(kAttachmentIcon, badge - 2);
    if (!clip.isNull()) {
        painter.drawPixmap(badgeRect.x() + 1, 1, clip);
    } else {
        painter.setPen(QColor(QStringLiteral("#4A5160")));
        QFont font = painter.font();
        font.setPixelSize(qMax(7, badge - 3));
        painter.setFont(font);
        painter.drawText(badgeRect, Qt::AlignCenter, kClipGlyph);
    }
    return result;
}

// Pictures icon with a small keyboard mark at the top; the coordinates are
// fixed and do not follow the side length.
QPixmap picturesWithHotkey(const QPixmap &pictures)
{
    QPixmap result = pictures;
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    const QIcon keyboard(kHotkeyIcon);
    if (!keyboard.isNull()) {
        painter.drawPixmap(6, 0, keyboard.pixmap(10, 10));
        return result;
    }
    const QColor blue(QStringLiteral("#4D6BFE"));
    painter.setPen(QPen(blue, 1.0));
    painter.setBrush(QColor(QStringLiteral("#EDF1FE")));
    painter.drawRoundedRect(QRectF(6, 0, 10, 6), 1, 1);
    painter.setPen(QPen(blue, 0.8));
    painter.drawLine(QPointF(7, 2), QPointF(15, 2));
    painter.drawLine(QPointF(7, 4), QPointF(15, 4));
    painter.drawLine(QPointF(9, 1), QPointF(9, 5));
    painter.drawLine(QPointF(11, 1), QPointF(11, 5));
    painter.drawLine(QPointF(13, 1), QPointF(13, 5));
    return result;
}

} // namespace

QPixmap cachedIconPixmap(const QString &resourcePath, int side)
{
    const QString key = resourcePath + QLatin1Char(':') + QString::number(side);
    auto &cache = pixmapCache();
    const auto hit = cache.constFind(key);
    if (hit != cache.constEnd())
        return hit.value();
    const QIcon icon(resourcePath);
    QPixmap pixmap;
    if (!icon.isNull())
        pixmap = icon.pixmap(QSize(side, side), QIcon::Normal, QIcon::Off);
    cache.insert(key, pixmap);
    return pixmap;
}

QPixmap textBadgePixmap(const QString &text, int side, const QColor &penColor)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(5 * side < 72 ? 8 : (5 * side) / 8);
    painter.setFont(font);
    if (penColor.isValid())
        painter.setPen(penColor);
    painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter, text);
    return pixmap;
}

QPixmap composeScriptTitleIcon(bool withPictures, bool withHotkey, bool withAttachment, int side)
{
    if (withPictures && withAttachment) {
        const QPixmap pictures = cachedIconPixmap(kPicturesIcon, side);
        if (pictures.isNull())
            return textBadgePixmap(kCameraGlyph + kClipGlyph, side);
        return picturesWithAttachment(pictures);
    }
    if (withPictures && withHotkey) {
        const QPixmap pictures = cachedIconPixmap(kPicturesIcon, side);
        if (pictures.isNull())
            return textBadgePixmap(kKeyboardGlyph + kCameraGlyph, side);
        return picturesWithHotkey(pictures);
    }
    if (withPictures) {
        const QPixmap pictures = cachedIconPixmap(kPicturesIcon, side);
        return pictures.isNull() ? textBadgePixmap(kCameraGlyph, side) : pictures;
    }
    if (withHotkey) {
        const QPixmap keyboard = cachedIconPixmap(kHotkeyIcon, side);
        return keyboard.isNull() ? textBadgePixmap(kKeyboardGlyph, side, QColor(QStringLiteral("#4D6BFE")))
                                 : keyboard;
    }
    if (withAttachment) {
        const QPixmap clip = cachedIconPixmap(kAttachmentIcon, side);
        return clip.isNull() ? textBadgePixmap(kClipGlyph, side) : clip;
    }
    return QPixmap();
}

namespace ScriptAttachmentHints {

QString localFileHint()
{
    return QCoreApplication::translate("ScriptAttachmentHints",
                                       "💡 提示：当前附件仅支持关联本地文件，更换电脑使用时需要重新配置；"
                                       "图片请直接插入话术正文中，不要作为附件添加");
}

QString pinduoduoHint()
{
    return QCoreApplication::translate("ScriptAttachmentHints", "💡 说明：拼多多商家工作台不支持发送话术附件");
}

} // namespace ScriptAttachmentHints
