/*
 * Parses a whole string as a base-10 integer within an inclusive range, writing *out only on
 * success.
 */
#include "tools/hostlib/Parse.h"

#include <cerrno>
#include <cstdlib>

namespace fxhost {

bool ParseInt(const std::string& text, long lo, long hi, int* out) {
  // Without this check, strtol on an empty string would stop at the terminator and be accepted as
  // 0.
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // errno catches long overflow, and *end rejects trailing text such as "12x".
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace fxhost
