#pragma once

// The program's own clipboard content in the formats Windows programs read,
// built without any system call so that any machine can check it: what Qt's
// clipboard would write of a QMimeData, which the Windows backend writes
// through a data object of its own instead.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

class QMimeData;

namespace tivra::platform {

struct WindowsBlock
{
    std::uint32_t format = 0;  // a standard format; 0 with a name
    QString name;              // a registered format's name
    QByteArray bytes;
    bool picture = false;      // a picture's or a file's format
};

// The text as CF_UNICODETEXT; local files as CF_HDROP with wide names, the
// first other address as UniformResourceLocatorW; an image as CF_DIB and
// "PNG"; HTML as its "HTML Format" envelope (HTML that is an envelope
// already goes as it is); a native format (application/x-qt-windows-mime)
// under its name; any other MIME type under its own name. Names in leftOut
// are left out (the marks of an own write, which the backend adds).
QList<WindowsBlock> windowsBlocksOf(const QMimeData &data, const QStringList &leftOut = {});

} // namespace tivra::platform
