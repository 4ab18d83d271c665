/*
 * Writes each message and a newline to standard output, flushed at once, and on Windows to the
 * debugger output too; the host logger is kept in an atomic.
 */
#include "host/Log.h"

#include <atomic>
#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace ffgl {
namespace {
std::atomic<PFNLog> g_hostLogger{nullptr};
}

void Log(const std::string& message) {
#if defined(_WIN32)
  OutputDebugStringA(message.c_str());
  OutputDebugStringA("\n");
#endif
  std::fprintf(stdout, "%s\n", message.c_str());
  std::fflush(stdout);
}

void StoreHostLogger(PFNLog logger) { g_hostLogger.store(logger); }
PFNLog StoredHostLogger() { return g_hostLogger.load(); }

}  // namespace ffgl
