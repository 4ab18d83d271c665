// The SDK log: messages go to standard output and, on Windows, to the debugger output.
// A logger handed over by the host through SetLogCallback is stored but not called.
#pragma once

#include <string>

#include "host/FFGL.h"

namespace ffgl {

void Log(const std::string& message);
void StoreHostLogger(PFNLog logger);
PFNLog StoredHostLogger();

}  // namespace ffgl
