#include "diag/PassTimer.h"

#include "host/GLCounters.h"
#include "host/Platform.h"

namespace passtimer {
namespace {

struct Timer {
  bool enabled = fxplatform::HasEnv("FX_PASS_TIMES");
  bool queriesMade = false;
  GLuint queries[kSegmentCount] = {};
  bool pending[kSegmentCount] = {};
  double sums[kSegmentCount] = {};
  int current = -1;
  int reportCount = 0;
  std::FILE* out = stderr;
};

// Read once when the library is loaded.
Timer g_timer;

}  // namespace

bool Enabled() { return g_timer.enabled; }

void Mark(Segment segment) {
  Timer& t = g_timer;
  if (!t.enabled) return;
  if (!t.queriesMade) {
    glGenQueries(kSegmentCount, t.queries);
    ffglex::Counters().queriesCreated += kSegmentCount;
    t.queriesMade = true;
  }
  if (t.current >= 0) {
    glEndQuery(GL_TIME_ELAPSED);
    t.current = -1;
  }
  glBeginQuery(GL_TIME_ELAPSED, t.queries[segment]);
  t.pending[segment] = true;
  t.current = segment;
}

void Report() {
  Timer& t = g_timer;
  if (!t.enabled) return;
  if (t.current >= 0) {
    glEndQuery(GL_TIME_ELAPSED);
    t.current = -1;
  }
  for (int i = 0; i < kSegmentCount; ++i) {
    if (!t.pending[i]) continue;
    GLuint64 ns = 0;
    glGetQueryObjectui64v(t.queries[i], GL_QUERY_RESULT, &ns);
    t.sums[i] += static_cast<double>(ns) / 1000000.0;
    t.pending[i] = false;
  }
  t.reportCount++;
  if (t.reportCount % 30 == 0) {
    std::fprintf(t.out,
                 "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit %.3f "
                 "debris %.3f cells %.3f blocks %.3f\n",
                 t.sums[0] / 30.0, t.sums[1] / 30.0, t.sums[2] / 30.0, t.sums[3] / 30.0, t.sums[4] / 30.0,
                 t.sums[5] / 30.0, t.sums[6] / 30.0, t.sums[7] / 30.0, t.sums[8] / 30.0, t.sums[9] / 30.0);
    std::fflush(t.out);
    for (double& s : t.sums) s = 0.0;
  }
}

void SetEnabledForTesting(bool enabled, std::FILE* out) {
  g_timer.enabled = enabled;
  g_timer.out = out ? out : stderr;
}

int ReportCountForTesting() { return g_timer.reportCount; }

}  // namespace passtimer
