#pragma once

// Small helpers shared by the row tests.

#include "core/Script.h"

#include <QCoreApplication>
#include <QCursor>
#include <QPoint>
#include <QString>

namespace rowfixtures {

// A record as a list holds it: id, place in its category, texts, kind and
// title colour.
inline Script script(int id, int sortOrder, const QString &title, const QString &plain, int itemType = 0,
                     const QString &color = QString(), int categoryId = 5)
{
    Script s;
    s.id = id;
    s.categoryId = categoryId;
    s.title = title;
    s.plainContent = plain;
    s.sortOrder = sortOrder;
    s.itemType = itemType;
    s.color = color;
    return s;
}

// Moves the pointer; the platform's enter and leave events are delivered
// before this returns.
inline void pointTo(const QPoint &global)
{
    QCursor::setPos(global);
    QCoreApplication::processEvents();
}

} // namespace rowfixtures
