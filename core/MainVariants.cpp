/*
 * Builds and selects the main program variants. VariantCode puts one define per skip bit before
 * the fragment code, and VariantFor turns the parameters and the draw's needs into a skip set.
 * MainPrograms compiles one program for each skip set that Normalise leaves unchanged, and Get
 * maps any requested set through Normalise onto one of those. Compile must succeed before Get is
 * used.
 */
#include "core/MainVariants.h"

namespace fxmain {

std::string VariantCode(const std::string& code, unsigned skip) {
  std::string text;
  if (skip & kNoLook3D) text += "#define FX_SKIP_LOOK3D 1\n";
  if (skip & kNoVol3D) text += "#define FX_SKIP_VOL3D 1\n";
  if (skip & kNoTaps) text += "#define FX_SKIP_TAPS 1\n";
  if (skip & kQuiet) text += "#define FX_QUIET_BLOCK 1\n";
  return text + code;
}

// With every feature, studio 0, volume 0.5, taps false and quiet true, skip is 1 | 4 | 8 = 13.
unsigned VariantFor(const VariantFeatures& f, float studio3D, float volume3D, bool taps, bool quiet) {
  unsigned skip = 0;
  if (f.look3D && studio3D <= 0.001f) skip |= kNoLook3D;
  if (f.vol3D && volume3D <= 0.001f) skip |= kNoVol3D;
  if (f.taps && !taps) skip |= kNoTaps;
  if (f.quiet && quiet) skip |= kQuiet;
  return skip;
}

// With every feature, skip 8 (quiet, taps kept) becomes 0, so it shares the full program.
unsigned MainPrograms::Normalise(unsigned skip) const {
  if (!features_.look3D) skip &= ~kNoLook3D;
  if (!features_.vol3D) skip &= ~kNoVol3D;
  if (!features_.taps) skip &= ~kNoTaps;
  if (!features_.quiet) skip &= ~kQuiet;
  // Quiet blocks are never shifted: with taps, the full effect.
  if (features_.taps && !(skip & kNoTaps)) skip &= ~kQuiet;
  return skip;
}

bool MainPrograms::Compile(const VariantFeatures& features, const std::string& vertexText,
                           const std::function<std::string(const std::string&)>& build,
                           const std::string& code, const std::vector<std::string>& uniformNames) {
  Release();
  features_ = features;
  for (unsigned skip = 0; skip < kVariantCount; ++skip) {
    // Normalise is idempotent, so every set Get passes through it lands on a program compiled
    // here.
    if (Normalise(skip) != skip) continue;
    ffglex::FFGLShader& p = programs_[skip];
    if (!p.CompileSharingVertexStage(vertexText, build(VariantCode(code, skip)))) {
      // One failure frees every variant and leaves Ready false.
      Release();
      return false;
    }
    for (const std::string& name : uniformNames) p.FindUniform(name.c_str());
  }
  ready_ = true;
  return true;
}

void MainPrograms::Release() {
  for (ffglex::FFGLShader& p : programs_) p.FreeGLResources();
  ready_ = false;
}

ffglex::FFGLShader& MainPrograms::Get(unsigned skip) { return programs_[Normalise(skip)]; }

}  // namespace fxmain
