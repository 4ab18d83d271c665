// Temporary: replaced by the analysis passes.
#include "core/FXBase.h"
#include "fields/FieldShaders.h"
namespace fx {
// Every field shader below uses this one fragment program, which ignores its inputs and writes
// vec4(0.0), so any pass drawn with it sets all four channels of its target to zero.
#define FX_STUB_FS "#version 410 core\nin vec2 uv;\nout vec4 fragColor;\nvoid main(){ fragColor = vec4(0.0); }\n"
const char* const kMaskFS = FX_STUB_FS;
const char* const kBlurFS = FX_STUB_FS;
const char* const kMaskSmoothFS = FX_STUB_FS;
const char* const kStabiliseFS = FX_STUB_FS;
const char* const kRevealFS = FX_STUB_FS;
const char* const kMotionFS = FX_STUB_FS;
const char* const kPhysicsFS = FX_STUB_FS;
const char* const kInertiaFS = FX_STUB_FS;
}  // namespace fx
// These members take their arguments and return without touching the frame or any GL state.
void FXBase::RunStabiliserAndReveal(FXFrame&, float, bool) {}
void FXBase::RunMaskField(FXFrame&, int, float, float) {}
void FXBase::RunMotionField(FXFrame&) {}
void FXBase::RunPhysics(FXFrame&) {}
void FXBase::ReleasePhysicsDrawFbos() {}
