#pragma once

// UTF-16 inside the helper, UTF-8 at its edges (command line, D-Bus, the
// state file). Whole-text conversions without any locale: what cannot be
// converted (an unpaired surrogate, a malformed UTF-8 sequence) becomes
// U+FFFD.

#include <string>

namespace sorvath {

std::string toNarrow(const std::u16string &text);
std::u16string toWide(const std::string &text);

} // namespace sorvath
