#include "autoreply/ClickGuard.h"

#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "platform/helpers/Geometry.h"

#include <QDebug>

namespace p = tivra::platform;
namespace w32 = tivra::platform::w32;

namespace autoreply {

bool pointOnWindow(p::WindowId target, QPoint screen)
{
    p::Windows &w = p::current().windows();
    const p::WindowId targetRoot = target ? w.related(target, p::Windows::Relation::Root) : 0;
    const p::WindowId root = targetRoot ? targetRoot : target;
    const p::WindowId under = w.windowFromPoint(screen);
    if (!root || !under)
        return false;
    return under == root || w.related(under, p::Windows::Relation::Root) == root;
}

QVector<p::InputRecord> leftClick()
{
    QVector<p::InputRecord> click(2);
    click[0].type = p::InputRecord::Mouse;
    click[0].mouse.flags = w32::MOUSEEVENTF_LEFTDOWN;
    click[1].type = p::InputRecord::Mouse;
    click[1].mouse.flags = w32::MOUSEEVENTF_LEFTUP;
    return click;
}

QVector<p::InputRecord> leftClickAt(QPoint screen)
{
    const p::WinRect desk = p::current().windows().screenMetrics().virtualScreen;
    if (desk.width() < 1 || desk.height() < 1)
        return {};
    p::InputRecord move;
    move.type = p::InputRecord::Mouse;
    move.mouse.dx = p::helpers::absoluteFromPixel(screen.x(), desk.left, desk.width());
    move.mouse.dy = p::helpers::absoluteFromPixel(screen.y(), desk.top, desk.height());
    move.mouse.flags = w32::MOUSEEVENTF_MOVE | w32::MOUSEEVENTF_ABSOLUTE | w32::MOUSEEVENTF_VIRTUALDESK;
    return QVector<p::InputRecord>{move} + leftClick();
}

void clickAt(QObject *context, p::WindowId target, QPoint screen, const char *logTag, const char *what,
             Proceed proceed, ClickDone done)
{
    if (!pointOnWindow(target, screen)) {
        qWarning().noquote() << logTag << "点击位置不在目标窗口上，已跳过:" << what << screen;
        done(false);
        return;
    }
    if ((proceed && !proceed()) || !p::current().input().setCursorPos(screen)) {
        done(false);
        return;
    }
    // The clock drops both steps when context goes.
    p::current().clock().singleShot(kCursorSettleMs, context, [=] {
        if (proceed && !proceed()) {
            done(false);
            return;
        }
        // The user took the mouse while the cursor settled. The desktop's
        // last-input tick may still count that move as the warp's own: it is
        // the user's.
        if (p::current().input().cursorPos() != std::optional<QPoint>(screen)) {
            qWarning().noquote() << logTag << "点击前鼠标已被移动，已跳过:" << what << screen;
            p::ownInput::noteUserInput();
            done(false);
            return;
        }
        // Something may have come over the point meanwhile.
        if (!pointOnWindow(target, screen)) {
            qWarning().noquote() << logTag << "点击前目标窗口被遮挡，已跳过:" << what << screen;
            done(false);
            return;
        }
        const QVector<p::InputRecord> click = leftClickAt(screen);
        const p::Input::SendResult sent =
            click.isEmpty() ? p::Input::SendResult() : p::current().input().sendInput(click);
        const bool clicked = !click.isEmpty() && sent.inserted == quint32(click.size());
        if (!clicked)
            qWarning().noquote() << logTag << "SendInput 失败, sent=" << sent.inserted << "error=" << sent.error << what;
        p::current().clock().singleShot(kAfterClickMs, context, [=] { done(clicked); });
    });
}

void after(QObject *context, int ms, Proceed proceed, std::function<void()> next, ClickDone done)
{
    if (ms <= 0) {
        next();
        return;
    }
    p::current().clock().singleShot(ms, context, [proceed, next, done] {
        if (proceed && !proceed()) {
            done(false);
            return;
        }
        next();
    });
}

} // namespace autoreply
