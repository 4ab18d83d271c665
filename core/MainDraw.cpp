// The main draw: the effect's passes that prepare it, the block classes, and the effect drawn
// by the main program variants (core/MainVariants.h) over the blocks that each may draw
// (core/MainBlocks.h). The target, its viewport and its clearing are the caller's.
#include <algorithm>

#include "core/FXBase.h"
#include "diag/PassTimer.h"
#include "host/Scoped.h"

namespace {

// Unbinds, at the end of the main pass, every unit it bound, and makes unit 0 active again.
class UnitBindings {
 public:
  UnitBindings() = default;
  ~UnitBindings() {
    for (GLuint u = 0; u < kUnits; ++u) {
      if (!bound_[u]) continue;
      glActiveTexture(GL_TEXTURE0 + u);
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
  }
  UnitBindings(const UnitBindings&) = delete;
  UnitBindings& operator=(const UnitBindings&) = delete;

  // Units bound elsewhere (one bit each), unbound with the others.
  void Adopt(unsigned units) {
    for (GLuint u = 0; u < kUnits; ++u) bound_[u] = bound_[u] || ((units >> u) & 1u) != 0;
  }

  void Bind(GLuint unit, GLuint texture) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    bound_[unit] = true;
  }
  bool Bound(GLuint unit) const { return bound_[unit]; }

 private:
  static constexpr GLuint kUnits = 16;
  bool bound_[kUnits] = {};
};

// Texture units of the framework's main-program inputs; the pre-pass takes 4, the state 8 and the
// echoes 9 to 12. The effect's own use 2, 7 and 13.
enum Unit : GLuint {
  kInputUnit = 0,
  kMaskUnit = 1,
  kMotionUnit = 3,
  kPhysUnit = 5,
  kRevealUnit = 6,
  kBlockClassUnit = 14,
  kInertiaUnit = 15,
};

const char* const kDefaultUniforms[] = {"time", "deltaTime", "frame", "resolution", "bpm", "phase"};
const char* const kFrameworkUniforms[] = {"inputTexture", "maxUV",       "fieldTexel",   "maskField",
                                          "beatClock",    "motionField", "physField",    "inertiaField",
                                          "fxInertiaPre", "revealField", "stateTex",     "stateTexel",
                                          "stateDt",      "preTex",      "preTexel",     "echoTex0",
                                          "echoTex1",     "echoTex2",    "echoTex3",     "echoAge",
                                          "echoCount"};

}  // namespace

bool FXBase::CompileMainPrograms() {
  std::vector<std::string> names(std::begin(kDefaultUniforms), std::end(kDefaultUniforms));
  for (unsigned i = 0; i < GetNumParams(); ++i) {
    const ffglqs::Param* p = GetParamAt(i);
    if (p->GetType() == FF_TYPE_STANDARD || p->GetType() == FF_TYPE_OPTION) names.push_back(p->GetName());
  }
  names.insert(names.end(), std::begin(kFrameworkUniforms), std::end(kFrameworkUniforms));
  for (int i = 0; i < fxmain::MainBlocks::kUniformCount; ++i) names.push_back(fxmain::MainBlocks::kUniforms[i]);
  for (const std::string& n : MainInputUniforms()) names.push_back(n);

  // The plugin layer's own program draws the picture when the block classes are missing: its
  // locations are looked up now too, not in that frame.
  for (const std::string& n : names) shader.FindUniform(n.c_str());

  fxmain::VariantFeatures features;
  features.look3D = HasParam("Studio_3D");
  features.vol3D = mainUsesVol3D;
  features.taps = genericInertiaFlag;
  features.quiet = HasQuietBlocks();
  auto build = [this](const std::string& code) { return BuildFragmentText(code); };
  return mainPrograms.Compile(features, fxmain::kBlockVS, build, GetFragmentShaderCode(), names) &&
         mainBlocks.Compile();
}

void FXBase::DrawMainPrograms(FXFrame& f, bool intoScaled) {
  const FFGLViewportStruct& stored = GetViewport();
  const float resW = intoScaled ? static_cast<float>(f.renderW) : static_cast<float>(stored.width);
  const float resH = intoScaled ? static_cast<float>(f.renderH) : static_cast<float>(stored.height);

  passtimer::Mark(passtimer::kCells);
  BeforeMainPass(resW, resH);

  passtimer::Mark(passtimer::kBlocks);
  const float inertia = ParamValue("Inertia", 1.f);
  fxmain::BlockInputs in;
  in.renderW = intoScaled ? f.renderW : f.hostViewport[2];
  in.renderH = intoScaled ? f.renderH : f.hostViewport[3];
  in.resolutionW = resW;
  in.resolutionH = resH;
  in.shiftField = f.bigOutput ? bodyPhysics.InertiaTexture() : bodyPhysics.PhysTexture();
  in.fieldW = f.field.w;
  in.fieldH = f.field.h;
  in.shiftInRG = f.bigOutput;
  in.spiral = !f.bigOutput;
  in.inertiaOn = genericInertiaFlag && inertia > 0.f;
  in.quietBlocks = QuietBlocks(fxmain::BlockCount(in.renderW), fxmain::BlockCount(in.renderH),
                               static_cast<float>(fxmain::kBlockPixels) / static_cast<float>(std::max(1, in.renderW)),
                               static_cast<float>(fxmain::kBlockPixels) / static_cast<float>(std::max(1, in.renderH)));
  const bool blocks = !mainWithoutBlocks && mainPrograms.Ready() && mainBlocks.Classify(in, quad);
  passtimer::Mark(passtimer::kMain);

  const float barPhase = GetBarPhase();
  if (barPhase < lastBarPhase - 0.5f) barCount += 1.f;
  lastBarPhase = barPhase;

  UnitBindings units;
  units.Bind(kInputUnit, f.frameInput);
  units.Bind(kMaskUnit, mask.Texture());
  if (motionFlag) units.Bind(kMotionUnit, motion.Texture());
  units.Bind(kPhysUnit, bodyPhysics.PhysTexture());
  if (genericInertiaFlag && f.bigOutput) units.Bind(kInertiaUnit, bodyPhysics.InertiaTexture());
  if (motionRevealFlag && stabiliser.RevealExists())
    units.Bind(kRevealUnit, stabiliser.RevealTexture());

  // The draws: without the block classes, the full program over the whole picture; else each
  // class by its variant (class 2 with the taps, 1 without, 0 quiet as well), or every block by
  // the variant without taps when there are no classes to tell apart.
  struct Draw {
    ffglex::FFGLShader* program;
    int want;  // block class, -1 every block, -2 the full-picture quad
  };
  Draw draws[3];
  int count = 0;
  if (!blocks) {
    draws[count++] = {&shader, -2};
  } else {
    fxmain::VariantFeatures all;
    all.look3D = all.vol3D = all.taps = all.quiet = true;
    const float studio = ParamValue("Studio_3D", 0.f), volume = ParamValue("Volume_3D", 0.f);
    auto variant = [&](bool taps, bool quiet) {
      return &mainPrograms.Get(fxmain::VariantFor(all, studio, volume, taps, quiet));
    };
    if (!in.inertiaOn && in.quietBlocks == 0) {
      draws[count++] = {variant(false, false), -1};
    } else {
      if (in.quietBlocks != 0) draws[count++] = {variant(false, true), 0};
      draws[count++] = {variant(false, false), 1};
      if (in.inertiaOn) draws[count++] = {variant(true, false), 2};
    }
  }

  for (int d = 0; d < count; ++d) {
    ffglex::FFGLShader& p = *draws[d].program;
    ffglex::ScopedShaderBinding program(p);
    // The plugin layer sets the clock and the parameters on its own program only.
    if (&p != &shader) {
      SetDefaultUniforms(p);
      SetParamUniforms(p);
    }
    p.Set("inputTexture", static_cast<int>(kInputUnit));
    p.Set("maxUV", f.maxUV[0], f.maxUV[1]);
    p.Set("fieldTexel", f.field.texel[0], f.field.texel[1]);
    if (intoScaled) p.Set("resolution", resW, resH);
    p.Set("maskField", static_cast<int>(kMaskUnit));
    p.Set("beatClock", barCount + barPhase);
    if (units.Bound(kMotionUnit)) p.Set("motionField", static_cast<int>(kMotionUnit));
    p.Set("physField", static_cast<int>(kPhysUnit));
    if (genericInertiaFlag) {
      if (f.bigOutput) p.Set("inertiaField", static_cast<int>(kInertiaUnit));
      p.Set("fxInertiaPre", f.bigOutput ? 1.f : 0.f);
    }
    if (units.Bound(kRevealUnit)) p.Set("revealField", static_cast<int>(kRevealUnit));
    units.Adopt(BindServiceInputs(p));
    BindMainInputs(p);
    if (brandFlag) BindBrand(p.GetGLID());
    if (d == 0) BeforeMainDraw();
    if (draws[d].want == -2)
      fxmain::MainBlocks::DrawWhole(p, quad, kInputUnit);
    else
      mainBlocks.Draw(p, draws[d].want, quad, kBlockClassUnit);
    if (d == count - 1) AfterMainDraw();
    if (brandFlag) UnbindBrand();
    UnbindMainInputs();
  }
}
