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

OffscreenRepair repairOffscreenFrame(const QRect &frame, const QSize &clientSize, const QList<QRect> &screens,
                                     int primary)
{
    OffscreenRepair repair;
    if (!frame.isValid())
        return repair;
    int best = -1;
    qint64 bestArea = 0;
    for (int i = 0; i < screens.size(); ++i) {
        const QRect visible = frame.intersected(screens.at(i));
        const qint64 area = visible.isEmpty() ? 0 : qint64(visible.width()) * visible.height();
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    if (best < 0)
        best = (primary >= 0 && primary < screens.size()) ? primary : -1;
    if (best < 0)
        return repair;
    const QRect s = screens.at(best);
    const qint64 frameArea = std::max<qint64>(qint64(frame.width()) * frame.height(), 1);
    if (2 * bestArea >= frameArea)
        return repair;

    int w = 0;
    int h = 0;
    if (bestArea == 0) {
        w = std::min(clientSize.width() < 1 ? 400 : clientSize.width(), s.width());
        h = std::min(clientSize.height() < 1 ? 720 : clientSize.height(), s.height());
    } else {
        w = std::min(frame.width(), s.width());
        h = std::min(frame.height(), s.height());
    }
    const auto place = [bestArea](int low, int high, int size, int current) {
        const int maxPos = high - size + 1;
        int pos = bestArea == 0 ? (low + high) / 2 - size / 2 : current;
        if (low < maxPos)
            pos = std::clamp(pos, low, maxPos);
        else
            pos = low;
        return pos;
    };
    const int x = place(s.left(), s.right(), w, frame.left());
    const int y = place(s.top(), s.bottom(), h, frame.top());
    repair.move = true;
    repair.target = QRect(x, y, w, h);
    repair.screen = best;
    return repair;
}

QRect clientRectForFrame(const QRect &frameTarget, const QRect &frame, const QRect &client)
{
    const int left = client.left() - frame.left();
    const int top = client.top() - frame.top();
    const int extraWidth = frame.width() - client.width();
    const int extraHeight = frame.height() - client.height();
    return QRect(frameTarget.left() + left, frameTarget.top() + top, frameTarget.width() - extraWidth,
                 frameTarget.height() - extraHeight);
}
