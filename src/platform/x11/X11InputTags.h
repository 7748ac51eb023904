#pragma once

// The extra-info tags of key events this process injected, kept for a second
// so that the hook loop can hand the tag back with the recorded event, as a
// Windows low-level hook reports dwExtraInfo. Every injected key event is
// noted in order (tag 0 included), so a tagged and an untagged event of the
// same key are matched first-in, first-out. TS.

#include <QtGlobal>

namespace tivra::platform::x11::InputTags {

void note(quint8 keycode, bool down, quintptr extraInfo);
// The tag of the oldest noted event of this key and direction younger than a
// second, removed from the log; 0 when none (the event was not ours).
// injected is set when such an event was found.
quintptr take(quint8 keycode, bool down, bool *injected = nullptr);

} // namespace tivra::platform::x11::InputTags
