#include "diag/PassTimer.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "host/GLCounters.h"
#include "host/Platform.h"
#include "host/Scoped.h"

namespace passtimer {
namespace {

// Query objects are not shared between contexts: each context that renders gets its own set,
// released when the last instance that lives in that context is cleaned up.
struct ContextQueries {
  void* context = nullptr;
  GLuint queries[kSegmentCount] = {};
  bool pending[kSegmentCount] = {};
  int current = -1;
};

struct Owner {
  const void* instance;
  void* context;
};

struct Timer {
  bool enabled = fxplatform::HasEnv("FX_PASS_TIMES");
  std::mutex mutex;  // hosts may render on several threads, one context each
  std::vector<ContextQueries> contexts;
  std::vector<Owner> owners;
  double sums[kSegmentCount] = {};
  int reportCount = 0;
  std::FILE* out = stderr;
};

// Read once when the library is loaded.
Timer g_timer;

ContextQueries* ForCurrentContext(Timer& t) {
  void* context = fxplatform::CurrentGLContext();
  for (ContextQueries& c : t.contexts)
    if (c.context == context) return &c;
  t.contexts.emplace_back();
  ContextQueries& c = t.contexts.back();
  c.context = context;
  glGenQueries(kSegmentCount, c.queries);
  ffglex::Counters().queriesCreated += kSegmentCount;
  return &c;
}

}  // namespace

bool Enabled() { return g_timer.enabled; }

void Attach(const void* instance) {
  Timer& t = g_timer;
  std::lock_guard<std::mutex> lock(t.mutex);
  t.owners.push_back({instance, fxplatform::CurrentGLContext()});
}

void Detach(const void* instance) {
  Timer& t = g_timer;
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = std::find_if(t.owners.begin(), t.owners.end(),
                         [instance](const Owner& o) { return o.instance == instance; });
  if (it == t.owners.end()) return;
  void* context = it->context;
  t.owners.erase(it);
  for (const Owner& o : t.owners)
    if (o.context == context) return;
  // The last instance of its context: the queries go with it (that context is current here).
  for (size_t i = 0; i < t.contexts.size(); ++i) {
    if (t.contexts[i].context != context) continue;
    ContextQueries& c = t.contexts[i];
    if (!ffglex::ForgettingGLNames()) {
      if (c.current >= 0) glEndQuery(GL_TIME_ELAPSED);
      glDeleteQueries(kSegmentCount, c.queries);
    }
    t.contexts.erase(t.contexts.begin() + static_cast<std::ptrdiff_t>(i));
    break;
  }
}

void Mark(Segment segment, bool runs) {
  Timer& t = g_timer;
  if (!t.enabled) return;
  std::lock_guard<std::mutex> lock(t.mutex);
  ContextQueries& c = *ForCurrentContext(t);
  if (c.current >= 0) {
    glEndQuery(GL_TIME_ELAPSED);
    c.current = -1;
  }
  if (!runs) return;
  glBeginQuery(GL_TIME_ELAPSED, c.queries[segment]);
  c.pending[segment] = true;
  c.current = segment;
}

void Report() {
  Timer& t = g_timer;
  if (!t.enabled) return;
  std::lock_guard<std::mutex> lock(t.mutex);
  ContextQueries& c = *ForCurrentContext(t);
  if (c.current >= 0) {
    glEndQuery(GL_TIME_ELAPSED);
    c.current = -1;
  }
  for (int i = 0; i < kSegmentCount; ++i) {
    if (!c.pending[i]) continue;
    GLuint64 ns = 0;
    glGetQueryObjectui64v(c.queries[i], GL_QUERY_RESULT, &ns);
    t.sums[i] += static_cast<double>(ns) / 1000000.0;
    c.pending[i] = false;
  }
  t.reportCount++;
  if (t.reportCount % 30 == 0) {
    double ms[kSegmentCount];
    for (int i = 0; i < kSegmentCount; ++i) ms[i] = t.sums[i] / 30.0;
    // The eight stages, "fields" with the physics and "main" with the cells and blocks; then the
    // split of those two on a line of its own.
    std::fprintf(t.out,
                 "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit %.3f "
                 "debris %.3f\n",
                 ms[kStab], ms[kFields] + ms[kPhysics], ms[kHist], ms[kPre], ms[kState],
                 ms[kCells] + ms[kBlocks] + ms[kMain], ms[kBlit], ms[kDebris]);
    std::fprintf(t.out, "passes detail ms: mask_motion %.3f physics %.3f cells %.3f blocks %.3f draw %.3f\n",
                 ms[kFields], ms[kPhysics], ms[kCells], ms[kBlocks], ms[kMain]);
    std::fflush(t.out);
    for (double& s : t.sums) s = 0.0;
  }
}

void SetEnabledForTesting(bool enabled, std::FILE* out) {
  std::lock_guard<std::mutex> lock(g_timer.mutex);
  g_timer.enabled = enabled;
  g_timer.out = out ? out : stderr;
}

int ReportCountForTesting() { return g_timer.reportCount; }

}  // namespace passtimer
