#pragma once

// Whose input it is on X11, told by the device it came from.
//
// A connection of its own watches the raw input events of every master
// device (XInput 2.2), which name the slave device each event came from.
// The program injects through XTest on its query connection, so its input
// comes from the core XTEST devices, as the events its injection sent (one
// that a grab froze is reported when the grab lets it go, after the
// injection): input of any other device is the user's, and so is input of
// the core XTEST devices that no injection of the program sent (another
// XTest client, such as a remote desktop). Nothing here
// goes by how close in time an input came to an injection.
//
// Each answer first takes in what the server has sent up to that moment (a
// round trip on the watching connection); events are stamped with the
// server's time of the input, in the tickCount base. Without XInput 2.2 the
// source cannot be told and every input of the desktop is the user's (the
// screen saver's idle counter). TS.

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

namespace tivra::platform::x11 {

class X11InputSources
{
public:
    enum class Kind : quint8 { KeyDown, KeyUp, ButtonDown, ButtonUp, Motion };
    // Names one event an injection sends (detail: the key code or the button).
    using Expect = std::function<void(Kind kind, quint32 detail)>;

    // tickCount: the clock's ticks; desktopLastInput: the desktop's last
    // input of any source (read once at the start, and as the answer
    // without XInput 2.2).
    X11InputSources(const QByteArray &displayName, std::function<quint32()> tickCount,
                    std::function<std::optional<quint32>()> desktopLastInput);
    ~X11InputSources();
    X11InputSources(const X11InputSources &) = delete;
    X11InputSources &operator=(const X11InputSources &) = delete;

    // Whether sources can be told (XInput 2.2 and the core XTEST devices found).
    bool tellsSources() const;

    // Runs one injection of the program: injection names each event it sends
    // through expect and returns once the server has taken them. The events
    // of the core XTEST devices it named are the program's; whatever else
    // came meanwhile is the user's.
    void inject(const std::function<void(const Expect &expect)> &injection);

    // The tick of the user's last input (nullopt when none is known).
    std::optional<quint32> lastUserInputTick();
    // The tick of an input event the server stamped with serverTime (a
    // QInputEvent's timestamp), mapped as the user's input is, so that the
    // two compare like with like; nullopt when sources cannot be told or no
    // input of the user's was seen yet.
    std::optional<quint32> tickOfServerTime(quint32 serverTime);
    // The tick of the user's last press of Return or the keypad's Enter;
    // nullopt when none was seen since the watch began, or sources cannot
    // be told.
    std::optional<quint32> lastUserEnterTick();
    // The Input::KeyModifier bits the user held with that Enter (on their own
    // devices; 0 when none or none seen).
    quint32 lastUserEnterModifiers();

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace tivra::platform::x11
