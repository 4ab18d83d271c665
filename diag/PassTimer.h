// GPU time of each stage of the frame, averaged over 30 render calls and written to standard
// error, when FX_PASS_TIMES exists at library load. One timer per process, shared by all
// instances; with the switch off every call returns after one test of a flag.
#pragma once

#include <GL/glew.h>

#include <cstdio>

namespace passtimer {

// The eight stages of the report line come first. The finer segments split two of them:
// kPhysics (flow terms, body physics, displacement smoothing and the inertia low-pass) is the end
// of kFields, and kCells (the effect's own passes before the main draw) and kBlocks (the main
// pass's block classes) run just before the main draw. The first line adds them into "fields"
// and "main"; a second line shows them apart.
enum Segment { kStab = 0, kFields, kHist, kPre, kState, kMain, kBlit, kDebris, kCells, kBlocks, kPhysics, kSegmentCount };

bool Enabled();
// Every instance attaches at GL initialisation and detaches in its clean-up, in its own context;
// a context's queries are deleted with its last instance.
void Attach(const void* instance);
void Detach(const void* instance);
// Ends the running segment and begins this one. With runs false the stage has no GPU work in
// this call: no query is begun, and the segment adds nothing (a query around no work would
// report whatever the renderer does meanwhile; see the README).
void Mark(Segment segment, bool runs = true);
void Report();

// For tests: the timer with the switch forced and the output sent elsewhere.
void SetEnabledForTesting(bool enabled, std::FILE* out);
int ReportCountForTesting();

}  // namespace passtimer
