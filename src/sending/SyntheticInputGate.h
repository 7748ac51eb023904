#pragma once

#include <QString>

// The process-wide "synthetic input busy" gate.
//
// While a synthetic drag holds the left mouse button down (the attachment
// drag into the Douyin shop workbench), the GUI thread sits in the drag's
// modal loop, which still runs every timer of the program. Any key or click
// injected from such a timer would land in the middle of the drag: a paste of
// another sender, an Enter of the auto-reply turn. So whoever injects input
// asks isBusy() first and, while it answers true, injects nothing (a sender
// fails the step it is on, the auto-reply turn skips itself).
//
// Holding is counted, so nested holders are fine; any thread may ask.
class SyntheticInputGate
{
public:
    // True while some holder holds the gate.
    static bool isBusy();
    // The name the current holder gave (empty when free).
    static QString holder();

    // Holds the gate for its lifetime.
    class Hold
    {
    public:
        explicit Hold(const char *who);
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
    };

private:
    static void acquire(const char *who);
    static void release();
};
