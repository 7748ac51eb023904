#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

// The small icon in front of a script's title: pictures, hotkey, attachment,
// composed from the icon resources, with emoji badges when a resource cannot
// be loaded. A null pixmap when the script has none of the three.
// GUI thread only.
QPixmap composeScriptTitleIcon(bool withPictures, bool withHotkey, bool withAttachment, int side);

// The resource icon rendered as a side x side pixmap, cached per path and
// size for the life of the process; a path that does not load is cached as a
// null pixmap and not tried again.
QPixmap cachedIconPixmap(const QString &resourcePath, int side);

// A glyph drawn centred on a transparent square: the fallback badge.
QPixmap textBadgePixmap(const QString &text, int side, const QColor &penColor = QColor());

// The two hints shown next to the attachment field of the script editor.
namespace ScriptAttachmentHints {
QString localFileHint();
QString pinduoduoHint();
} // namespace ScriptAttachmentHints
