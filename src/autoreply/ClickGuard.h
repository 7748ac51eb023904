#pragma once

// The one synthetic left click of auto-reply, shared by the popup and the
// list clients. A click lands only while the window under the point belongs
// to the target's root: checked before the cursor moves and again right
// before the button goes down (a window may have come over the point while
// the cursor settled).
//
// clickAt runs as steps on the platform clock (cursor, 50 ms, button down
// and up, 100 ms), so the GUI thread never waits; before each input it asks
// proceed (auto-reply still on, the user still away) and ends with false
// when the answer is no. A pointer that is no longer where the cursor was
// put when the button would go down means the user has taken the mouse:
// nothing is pressed. The press itself carries the point (an absolute move
// in the same batch), so the button goes down there and nowhere else.
// done runs once, never after context is gone.

#include "platform/Types.h"

#include <QPoint>
#include <QVector>

#include <functional>

class QObject;

namespace tivra::platform {
struct InputRecord;
}

namespace autoreply {

using Proceed = std::function<bool()>;
using ClickDone = std::function<void(bool clicked)>;

constexpr int kCursorSettleMs = 50;
constexpr int kAfterClickMs = 100;

// The window under screen belongs to target's root.
bool pointOnWindow(tivra::platform::WindowId target, QPoint screen);
// A left button press and release.
QVector<tivra::platform::InputRecord> leftClick();
// The same at a screen point: an absolute move to it, then the press and
// release, in one batch (nothing can come between them).
QVector<tivra::platform::InputRecord> leftClickAt(QPoint screen);

void clickAt(QObject *context, tivra::platform::WindowId target, QPoint screen, const char *logTag, const char *what,
             Proceed proceed, ClickDone done);

// The wait between two steps of a chain: next runs ms later on the platform
// clock when proceed still holds then (at once for ms <= 0, with no
// question); otherwise done(false). Dropped when context goes.
void after(QObject *context, int ms, Proceed proceed, std::function<void()> next, ClickDone done);

} // namespace autoreply
