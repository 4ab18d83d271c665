// Numbers from command lines and option texts.
#pragma once

#include <string>

namespace fxhost {

// A decimal integer from lo to hi, the whole text; false (out untouched) otherwise.
bool ParseInt(const std::string& text, long lo, long hi, int* out);

}  // namespace fxhost
