#pragma once

// The user's hands on the X server of $DISPLAY, on a connection of their
// own, never through the program's input: clicks, keys and the keyboard
// focus as a person at the desk moves them.
//
// By default the hands inject through the core XTEST devices, as another
// XTest client (a remote desktop) would. With Device::OwnMaster they are a
// device apart: a master pointer and keyboard pair of their own (added with
// XIChangeHierarchy, removed again when the hands go), injected through that
// pair's XTEST slaves, so that the server names another source device for
// every input of theirs than for the program's (see clickInto for what a
// window manager makes of that pair).
//
// Xlib stays inside UserHands.cpp (its macros clash with Qt's names).

#include <QPoint>
#include <QString>

#include <functional>
#include <memory>

namespace tivra::test {

class UserHands
{
public:
    enum class Device { CoreXTest, OwnMaster };

    explicit UserHands(Device device = Device::CoreXTest);
    ~UserHands();
    UserHands(const UserHands &) = delete;
    UserHands &operator=(const UserHands &) = delete;

    // Connected, and with Device::OwnMaster the pair and its XTEST devices are up.
    bool ok() const;
    // Moves the pointer to at and clicks the first button there.
    void click(QPoint at);
    // Moves the pointer to at and clicks button there (2: the middle one).
    void clickWith(QPoint at, int button);
    // Presses the first button at from, moves the pointer to to in a few
    // steps and lets go there (a drag and drop).
    void drag(QPoint from, QPoint to);
    // Presses and releases the key of keysym ("Right", "End", "a").
    void press(const char *keysym);
    // The keyboard focus, as a window manager gives it on a click (for a
    // window whose program takes the focus itself only once its own events
    // run: this program's, while the test holds its event loop). OwnMaster:
    // the focus of the hands' own keyboard.
    void focus(quint32 window);
    // Asks the window manager to make window the active one, as a pager or
    // a task bar does (_NET_ACTIVE_WINDOW, source indication 2).
    void activate(quint32 window);
    // The user goes into window at the point at and goes on working there.
    // CoreXTest: a click there, then the keyboard focus. OwnMaster: a window
    // manager follows the core devices only, so the pair's pointer moves
    // there and the manager is asked as a pager asks (activate); the pair's
    // keys then go to the window under its pointer.
    void clickInto(quint32 window, QPoint at);
    // CoreXTest: a click at first, and right behind it (its requests in the
    // same flush, so that the server stamps both presses alike, in one
    // millisecond of its clock, nearly always) clickInto(window, second).
    void clickThenClickInto(QPoint first, quint32 window, QPoint second);
    // Lower-case letters and spaces; a line break is Return.
    void type(const QString &text);
    // The same with a modifier key held ("Shift_L", "Control_L", "Alt_L").
    void typeHolding(const char *modifier, const QString &text);

private:
    struct State;
    std::unique_ptr<State> d;
};

// Runs act on a thread of its own the moment the program's XTest keyboard
// (the core XTEST keyboard, where the program injects) lets go of the key of
// keysym: a user who acts right with a key of the program's, not a few
// milliseconds later as a test's own event loop would. The watch starts
// once constructed (its raw key events selected) and fires once.
class ProgramKeyWatch
{
public:
    ProgramKeyWatch(quint32 keysym, std::function<void()> act);
    ~ProgramKeyWatch();
    ProgramKeyWatch(const ProgramKeyWatch &) = delete;
    ProgramKeyWatch &operator=(const ProgramKeyWatch &) = delete;

    bool ok() const;
    // act has run (and returned).
    bool fired() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace tivra::test
