#include "core/WindowPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// The size to place: the current size, else the size hint, at least 1 x 1.
QSize placementSize(const QWidget *widget)
{
    int w = widget->width();
    if (w < 1)
        w = widget->sizeHint().width();
    if (w < 1)
        w = 1;
    int h = widget->height();
    if (h < 1)
        h = widget->sizeHint().height();
    if (h < 1)
        h = 1;
    return {w, h};
}

// The widget's outer rectangle in screen coordinates. For a window that is its
// frame geometry; a child widget's geometry is relative to its parent, so it
// is mapped to the screen first.
QRect globalFrame(const QWidget *widget)
{
    if (widget->isWindow())
        return widget->frameGeometry();
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

QWidget *findMainWindow(const QWidget *exclude)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        if (w == exclude)
            continue;
        if (w->objectName() == QLatin1String("MainWindow") || w->inherits("QMainWindow"))
            return w;
    }
    return nullptr;
}

QPoint clampInto(const QRect &area, int x, int y, const QSize &size)
{
    x = std::max(area.left(), std::min(x, area.right() + 1 - size.width()));
    y = std::max(area.top(), std::min(y, area.bottom() + 1 - size.height()));
    return {x, y};
}

} // namespace

void centerDialogOnMainWindow(QWidget *dialog)
{
    if (!dialog)
        return;
    const QSize size = placementSize(dialog);

    QWidget *host = nullptr;
    if (QWidget *parent = dialog->parentWidget())
        host = parent->window();
    if (!host)
        host = findMainWindow(dialog);

    if (!host) {
        QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        const QRect area = screen->availableGeometry();
        const int x = (area.left() + area.right()) / 2 - size.width() / 2;
        const int y = (area.top() + area.bottom()) / 2 - size.height() / 2;
        dialog->move(clampInto(area, x, y, size));
        return;
    }

    // A dialog opened from another dialog is centred over the window behind both.
    while (qobject_cast<QDialog *>(host) && host->parentWidget()) {
        QWidget *behind = host->parentWidget()->window();
        if (!behind || behind == host)
            break;
        host = behind;
    }

    const QRect frame = host->frameGeometry();
    const int cx = (frame.left() + frame.right()) / 2;
    const int cy = (frame.top() + frame.bottom()) / 2;
    const int x = cx - size.width() / 2;
    const int y = cy - size.height() / 2;

    QScreen *screen = host->screen();
    if (!screen)
        screen = QGuiApplication::screenAt(QPoint(cx, cy));
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    dialog->move(clampInto(screen->availableGeometry(), x, y, size));
}

void placeAboveWidget(QWidget *popup, QWidget *anchor, int gap)
{
    if (!popup || !anchor)
        return;
    const QSize size = placementSize(popup);
    const QRect frame = globalFrame(anchor);
    int x = (frame.left() + frame.right()) / 2 - size.width() / 2;
    int y = frame.top() - size.height() - gap;

    QScreen *screen = anchor->screen();
    if (!screen)
        screen = QGuiApplication::screenAt(
            QPoint((frame.left() + frame.right()) / 2, (frame.top() + frame.bottom()) / 2));
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen) {
        popup->move(x, y);
        return;
    }

    const QRect area = screen->availableGeometry();
    x = std::max(area.left() + gap, std::min(x, area.right() - gap - size.width()));
    y = std::max(area.top() + gap, std::min(y, area.bottom() - gap - size.height()));
    popup->move(x, y);
}
