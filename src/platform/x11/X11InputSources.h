#pragma once

// Whose input it is on X11, told by where it came from.
//
// The program injects through XTest on its query connection. Input of any
// other source is the user's: their devices, and another XTest client (a
// remote desktop, an on-screen keyboard). Nothing here goes by how close in
// time an input came to an injection. Two watches tell the sources, each on
// connections of its own:
//
// - XInput 2.2: the raw input events of every master device, which name the
//   slave device each event came from. The program's injections come from
//   the core XTEST devices, as the events its injection sent (one that a grab
//   froze is reported when the grab lets it go, after the injection); input
//   of those devices that no injection of the program sent is another XTest
//   client's.
// - Without it, RECORD: the server's device events, and the XTest requests of
//   every client with the client that sent them. The server makes a request's
//   events while it runs that request (a frozen device queues them then), so
//   an event right after the program's own request, of the kind and key or
//   button it asked for, is the program's; every other event is the user's.
//
// Each answer first takes in what the server has sent up to that moment (a
// round trip); events are stamped with the server's time of the input, in the
// tickCount base. Where neither watch can be had, the source cannot be told:
// the user's last input is then the desktop's (the screen saver's idle
// counter), which the program's own injections move as well, so that a send
// takes its own keys for the user's and holds or stops; the user's last Enter
// is not known. A log line says so once. The server's time of an event still
// maps to ticks (tickOfServerTime), so that what the user did since they
// asked for a send is counted from that moment.
//
// The watches may be narrowed (Watches), as if XInput 2.2 were missing, or
// RECORD too: the program takes the best there is, tests choose. TS.

#include "platform/Platform.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QtGlobal>

#include <functional>

struct xcb_connection_t;
#include <memory>
#include <optional>

namespace tivra::platform::x11 {

class X11InputSources
{
public:
    enum class Kind : quint8 { KeyDown, KeyUp, ButtonDown, ButtonUp, Motion };
    // The watches a source may use: the best the display has, RECORD only,
    // or neither.
    enum class Watches : quint8 { Best, RecordOnly, Neither };
    // Names one event an injection sends (detail: the key code or the button).
    using Expect = std::function<void(Kind kind, quint32 detail)>;

    // The top-level window a press goes to now, with its process: for a
    // key the window in front, for a button the one under the pointer
    // (window 0: none). The tick is the caller's.
    using PressWindow = std::function<Input::PressWindow(bool key)>;

    // injectorIdBase: the resource id base of the connection the program
    // injects on (what names its requests to the server); tickCount: the
    // clock's ticks; desktopLastInput: the desktop's last input of any
    // source (read once at the start, and the answer where no watch can be
    // had); pressWindow: asked right after each press of the user's is read
    // (Input::userPressWindows), without it no press's window is known.
    // The watch's events are read on a thread of its own as they come, so
    // that a press is looked at while the pointer is still where it was
    // pressed, however busy the program's threads are.
    X11InputSources(const QByteArray &displayName, quint32 injectorIdBase, std::function<quint32()> tickCount,
                    std::function<std::optional<quint32>()> desktopLastInput, Watches watches = Watches::Best,
                    PressWindow pressWindow = {});
    ~X11InputSources();
    X11InputSources(const X11InputSources &) = delete;
    X11InputSources &operator=(const X11InputSources &) = delete;

    // Whether sources can be told (a watch runs).
    bool tellsSources() const;

    // Runs one injection of the program: injection names each event it sends
    // through expect and returns once the server has taken them. The events
    // it named, from the program's own source, are the program's; whatever
    // else came meanwhile is the user's.
    void inject(const std::function<void(const Expect &expect)> &injection);

    // Holds the server on grabber (no other client's request, the user's
    // simulated input among them, runs meanwhile), takes in every input
    // event the server had made before it, and runs look with the user's
    // last press then (as lastUserPressTick); look's requests on grabber go
    // out before the server lets go. Returns what look returned; false
    // without looking when the events could not be read up to the hold
    // (look must then assume nothing). Where only RECORD watches, the
    // events come on a connection the hold stops: look gets the press known
    // right before it.
    bool whileInputHeld(xcb_connection_t *grabber,
                        const std::function<bool(const std::optional<Input::PressStamp> &press)> &look);
    // The tick of the user's last input (nullopt when none is known).
    std::optional<quint32> lastUserInputTick();
    // The tick of the user's last press of a key or a button (without a
    // watch: the desktop's last input, as lastUserInputTick).
    std::optional<quint32> lastUserPressTick();
    // The tick of the user's last input that can change text
    // (Input::lastUserTextInputTick): a key other than a modifier or a caret
    // key, the middle or right button, the first button let go after the
    // pointer moved while it was held by more than a click's tremble (a
    // drag). Without a watch: the desktop's last input, as lastUserInputTick.
    std::optional<quint32> lastUserTextInputTick();
    // The tick of the user's last press that may change what a window
    // shows (Input::lastUserSwitchTick). Without a watch: the desktop's last
    // input, as lastUserInputTick.
    std::optional<quint32> lastUserSwitchTick();
    // The same press with the server's time of it, where the watch saw it
    // (before its first press, and without a watch, the tick alone).
    std::optional<Input::PressStamp> lastUserPress();
    // The user's last presses with the window each went to
    // (Input::userPressWindows), oldest first; empty without a watch or
    // without pressWindow.
    QList<Input::PressWindow> userPressWindows();
    // The tick of an input event the server stamped with serverTime (a
    // QInputEvent's timestamp), mapped as the user's input is, so that the
    // two compare like with like (without a watch, as the desktop's last
    // input is, to within a round trip); nullopt without a connection.
    std::optional<quint32> tickOfServerTime(quint32 serverTime);
    // The tick of the user's last press of Return or the keypad's Enter;
    // nullopt when none was seen since the watch began, or sources cannot
    // be told.
    std::optional<quint32> lastUserEnterTick();
    // The Input::KeyModifier bits the user held with that Enter (on their own
    // devices; 0 when none or none seen).
    // The user's Enters after tick (every one kept without it), oldest
    // first: their ticks and the Input::KeyModifier bits held with each.
    QList<QPair<quint32, quint32>> userEntersSince(std::optional<quint32> tick);
    quint32 lastUserEnterModifiers();

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace tivra::platform::x11
