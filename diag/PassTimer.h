// GPU time of each stage of the frame, averaged over 30 render calls and written to standard
// error, when FX_PASS_TIMES exists at library load. One timer per process, shared by all
// instances; with the switch off every call returns after one test of a flag.
#pragma once

#include <GL/glew.h>

#include <cstdio>

namespace passtimer {

// kCells (the effect's own passes before the main draw) and kBlocks (the main pass's block
// classes) run just before kMain; kPhysics (flow terms, body physics, displacement smoothing and
// the inertia low-pass) is the end of the analysis fields. They are printed last so that the
// earlier columns keep their places.
enum Segment { kStab = 0, kFields, kHist, kPre, kState, kMain, kBlit, kDebris, kCells, kBlocks, kPhysics, kSegmentCount };

bool Enabled();
// Every instance attaches at GL initialisation and detaches in its clean-up, in its own context;
// a context's queries are deleted with its last instance.
void Attach(const void* instance);
void Detach(const void* instance);
void Mark(Segment segment);
void Report();

// For tests: the timer with the switch forced and the output sent elsewhere.
void SetEnabledForTesting(bool enabled, std::FILE* out);
int ReportCountForTesting();

}  // namespace passtimer
