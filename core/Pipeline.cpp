// The render hook: every pass of a frame in its fixed order.
#include <algorithm>
#include <cmath>
#include <optional>

#include "core/FXBase.h"
#include "shaders/Passes.h"
#include "diag/PassTimer.h"
#include "fields/FieldPass.h"
#include "host/Scoped.h"

namespace {

void ClearBound() {
  const GLfloat zero[4] = {0.f, 0.f, 0.f, 0.f};
  glClearBufferfv(GL_COLOR, 0, zero);
}

}  // namespace

namespace {

constexpr double kFieldWidth = 480.0;
constexpr double kMostFieldRows = 1920.0;

}  // namespace

int FXBase::FieldHeightFor(int width, int height) {
  // Outputs taller than 1:4 keep 1920 rows: more rows tell the analysis nothing new, and
  // 480 x the full aspect can exceed the largest texture the GL makes.
  const double h = kFieldWidth * std::max(1, height) / std::max(1, width);
  return std::max(16, static_cast<int>(std::lround(std::min(h, kMostFieldRows))));
}

int FXBase::FieldWidthFor(int width, int height) {
  // 480 columns up to an aspect of 1:4. A taller output keeps its aspect in the 1920 rows with
  // fewer columns: a 32x1080 strip analysed 480 texels wide would pay seven times the texels of
  // a 1920x1080 frame for columns 15 times finer than its pixels.
  const double rows = kFieldWidth * std::max(1, height) / std::max(1, width);
  if (rows <= kMostFieldRows) return static_cast<int>(kFieldWidth);
  const double w = kMostFieldRows * std::max(1, width) / std::max(1, height);
  return std::min(static_cast<int>(kFieldWidth), std::max(16, static_cast<int>(std::lround(w))));
}

float FXBase::RenderScaleFor(float renderScaleParam, bool present, int w, int h) {
  if (present) {
    switch (static_cast<int>(std::lround(renderScaleParam))) {
      case 1:
        return 1.0f;
      case 2:
        return 0.75f;
      case 3:
        return 0.5f;
      default:
        break;
    }
  }
  const double pixels = static_cast<double>(w) * static_cast<double>(h);
  if (pixels > 1.0) {
    const double f = std::sqrt(8294400.0 / pixels);
    if (f < 0.92) return static_cast<float>(f);
  }
  return 1.0f;
}

void FXBase::RenderSizeFor(int w, int h, float scale, int* rw, int* rh) {
  const float pw = static_cast<float>(w) * scale;
  const float ph = static_cast<float>(h) * scale;
  *rw = std::max(16, static_cast<int>(std::lround(pw)));
  *rh = std::max(16, static_cast<int>(std::lround(ph)));
}

bool FXBase::MakeFieldSet(int fieldW, int fieldH) {
  if (fieldWidth == fieldW && fieldHeight == fieldH && mask.HasTargets()) return true;

  auto fail = [this] {
    fieldWidth = fieldHeight = 0;
    return false;
  };
  fieldTail.ReleaseFbos();  // made with the mask and motion targets remade here
  if (!mask.MakeTargets(fieldW, fieldH)) return fail();
  if (motionFlag && !motion.MakeTargets(fieldW, fieldH)) return fail();
  bodyPhysics.ReleaseDrawFbos();
  mask.ReleaseLumaFbo();
  if (!bodyPhysics.MakeTargets(fieldW, fieldH, genericInertiaFlag)) return fail();

  fieldWidth = fieldW;
  fieldHeight = fieldH;
  return true;
}

FFResult FXBase::Render(ProcessOpenGLStruct* frame) {
  // 1. No input: fail and draw nothing.
  const FFGLTextureStruct* usable = UsableInput(frame);
  if (!usable) return FF_FAIL;
  const FFGLTextureStruct& in = *usable;

  FXFrame f;
  f.input = &in;
  f.frameInput = in.Handle;
  f.maxUV[0] = static_cast<float>(in.Width) / static_cast<float>(in.HardwareWidth);
  f.maxUV[1] = static_cast<float>(in.Height) / static_cast<float>(in.HardwareHeight);

  // 2. The analysis-field set, for the stored viewport's aspect.
  const FFGLViewportStruct& stored = GetViewport();
  const int storedW = static_cast<int>(stored.width), storedH = static_cast<int>(stored.height);
  const int fieldW = FieldWidthFor(storedW, storedH);
  const int fieldH = FieldHeightFor(storedW, storedH);
  if (!MakeFieldSet(fieldW, fieldH)) return FF_FAIL;
  f.field = {fieldW, fieldH, {1.f / static_cast<float>(fieldW), 1.f / static_cast<float>(fieldH)}};

  // 3. Mask mode and key.
  int maskMode = static_cast<int>(std::lround(ParamValue("Mask_Source", 0.f)));
  const bool hasScope = HasParam("Scope");
  const float scope = ParamValue("Scope", 1.f);
  if (hasScope && scope < 0.5f) maskMode = 2;
  const float lumaKey = ParamValue("Luma_Key", 0.12f);

  // 4. Host viewport, performance-log frame start, render scale, render size.
  glGetIntegerv(GL_VIEWPORT, f.hostViewport);
  const int hostW = f.hostViewport[2], hostH = f.hostViewport[3];
  perfLog.FrameStart();
  f.scale = RenderScaleFor(ParamValue("Render_Scale", 0.f), HasParam("Render_Scale"), hostW, hostH);
  f.scaled = f.scale < 0.999f;
  RenderSizeFor(hostW, hostH, f.scale, &f.renderW, &f.renderH);
  f.bigOutput = genericInertiaFlag &&
                static_cast<double>(f.renderW) * static_cast<double>(f.renderH) > 4000000.0;
  auto restoreViewport = [&f] {
    glViewport(f.hostViewport[0], f.hostViewport[1], f.hostViewport[2], f.hostViewport[3]);
  };

  // 5-8. Input stabiliser and motion reveal.
  const float es = ParamValue("Edge_Smooth", 0.8f);
  const float smoothing = 1.f - std::pow(0.9f * es, 60.f * bodyPhysics.FrameStep());
  const bool reveal = motionRevealFlag && ParamValue("Motion_Mode", 0.f) > 0.5f &&
                      ParamValue("Motion", 1.f) > 0.001f;
  const bool personSmoothing = (!hasScope || scope >= 0.5f) && es > 0.001f;
  passtimer::Mark(passtimer::kStab, personSmoothing || reveal);
  stabiliser.Switch(personSmoothing || reveal, reveal);
  if (personSmoothing || reveal) {
    fx::StabiliserFrameInputs s;
    s.input = in.Handle;
    s.inputW = static_cast<int>(in.HardwareWidth);
    s.inputH = static_cast<int>(in.HardwareHeight);
    s.scaled = f.scaled;
    s.renderW = f.renderW;
    s.renderH = f.renderH;
    s.smoothing = smoothing;
    s.reveal = reveal;
    if (reveal) {
      s.revealSens = ParamValue("Motion_Sens", 0.6f);
      s.revealDecay = fx::TrailDecay(ParamValue("Motion_Decay", 0.92f), bodyPhysics.FrameStep());
    }
    if (const GLuint stabilised = stabiliser.Run(quad, s)) f.frameInput = stabilised;
  }

  // 9-12. Analysis fields.
  passtimer::Mark(passtimer::kFields);
  // The motion field's sensitivity and trail decay, for the field tail or the motion pass. The
  // step is still the previous frame's: the physics updates it after them.
  const float motionSens = ParamValue("Motion_Sens", 0.5f);
  const float motionDecay = fx::TrailDecay(ParamValue("Motion_Decay", 0.9f), bodyPhysics.FrameStep());
  if (mask.ProgramsReady()) {
    motion.BeginFrame();
    bodyPhysics.BeginFrame();
    fx::MaskFrameInputs m;
    m.frameInput = f.frameInput;
    m.maxUV[0] = f.maxUV[0];
    m.maxUV[1] = f.maxUV[1];
    m.field = f.field;
    m.maskMode = maskMode;
    m.lumaKey = lumaKey;
    m.withLuma = motionFlag;
    const float amin = es > 0.001f ? smoothing : 1.f;
    if (mask.Draw(quad, m)) {
      // With the motion field, the smoothing, the motion pass and the neighbour pack in one draw.
      bool tail = false;
      if (motionFlag) {
        fx::FieldTailInputs t;
        t.field = f.field;
        t.amin = amin;
        t.sens = motionSens;
        t.decay = motionDecay;
        tail = fieldTail.Run(quad, t, mask, motion, bodyPhysics);
      }
      if (!tail) mask.Smooth(quad, f.field.w, f.field.h, amin);
    }
  }
  if (motionFlag) {
    fx::MotionFrameInputs m;
    m.field = f.field;
    m.lumaTex = mask.LumaTexture();
    m.sens = motionSens;
    m.decay = motionDecay;
    motion.Run(quad, m);
  }
  {
    fx::PhysicsFrameInputs p;
    p.field = f.field;
    p.maskField = mask.Texture();
    p.hostTime = GetHostTime();
    p.timeUsable = HostTimeUsable();
    p.inertia = ParamValue("Inertia", 1.f);
    p.fullFrame = hasScope && scope < 0.5f;
    p.lowPass = f.bigOutput && p.inertia > 0.f;
    for (int i = 0; i < 4; ++i) p.hostViewport[i] = f.hostViewport[i];
    p.scratchFbo = mask.ScratchFbo();
    p.scratchTex = mask.ScratchTexture();
    bodyPhysics.Run(quad, p);
  }
  restoreViewport();
  AfterFields();

  // 13-15. Echo history, pre-pass and state passes, for effects that enable them.
  passtimer::Mark(passtimer::kHist, historyCount > 0);
  if (historyCount > 0) {
    fx::EchoFrameInputs e;
    e.frameInput = f.frameInput;
    e.maxUV[0] = f.maxUV[0];
    e.maxUV[1] = f.maxUV[1];
    for (int i = 0; i < 4; ++i) e.hostViewport[i] = f.hostViewport[i];
    e.now = GetHostTime();
    e.count = historyCount;
    e.scale = historyScale;
    e.interval = HasParam("Delay")
                     ? std::max(0.02, static_cast<double>(ParamValue("Delay", historyInterval)))
                     : static_cast<double>(historyInterval);
    history.Capture(quad, e);
  }
  passtimer::Mark(passtimer::kPre, preFlag);
  if (preFlag) prePass.Run(quad, SideInputsFor(f), {preScale, prePixelBudget, preFixedW, preFixedH});
  passtimer::Mark(passtimer::kState, stateFlag);
  if (stateFlag)
    statePasses.Run(quad, SideInputsFor(f), stateScale, stateIterations, preFlag ? &prePass : nullptr);

  // 16. Main pass.
  passtimer::Mark(passtimer::kMain);
  bool drewScaled = false, drewDebris = false;
  DrawMainPass(f, &drewScaled, &drewDebris);
  lastDebrisOverHost = f.debrisOverHost;
  restoreViewport();

  // 17. Blit of the reduced-size picture over the host viewport.
  passtimer::Mark(passtimer::kBlit, drewScaled);
  if (drewScaled) {
    ffglex::ScopedShaderBinding program(blitProgram);
    ffglex::Scoped2DTextureBinding src(0, scaledTarget.Texture());
    blitProgram.Set("src", 0);
    quad.Draw();
  }

  // 18. The debris layer: simulation, atlas and the composite into the host framebuffer.
  passtimer::Mark(passtimer::kDebris, drewDebris);
  if (drewDebris) RunDebris(f);

  // 19.
  passtimer::Report();
  perfLog.FrameEnd(hostW, hostH, f.scale);
  return FF_SUCCESS;
}

void FXBase::DrawMainPass(FXFrame& f, bool* drewScaled, bool* drewDebris) {
  // Where the main pass draws: the debris picture target while the debris layer runs (unless
  // the layer can copy the picture from the host framebuffer, below), the pooled scaled target
  // when the output is scaled and the blit program is available, else straight into the host
  // framebuffer.
  const bool debrisRuns = PrepareDebris(f);
  f.debrisOverHost = debrisRuns && !debrisOverCopyOnly && DebrisCanDrawOverHost(f);
  const bool intoDebris = debrisRuns && !f.debrisOverHost;
  bool intoScaled = false;
  if (f.scaled && !intoDebris) {
    if (!blitProgram.IsReady() && !blitProgramFailed) {
      if (!blitProgram.Compile(fx::kFullscreenVS, fx::kBlitFS)) blitProgramFailed = true;
    }
    if (blitProgram.IsReady() && targetpool::Acquire(scaledTarget, f.renderW, f.renderH)) {
      scaledRenderWidth = f.renderW;
      scaledRenderHeight = f.renderH;
      intoScaled = true;
    } else {
      scaledRenderWidth = scaledRenderHeight = 0;
    }
  }

  // Unscaled, the main pass stays on the host framebuffer with the host viewport.
  std::optional<ffglex::ScopedFBOBinding> target;
  if (intoScaled || intoDebris) {
    target.emplace(intoDebris ? debrisPicture.Framebuffer() : scaledTarget.Framebuffer());
    glViewport(0, 0, f.renderW, f.renderH);
    ClearBound();
  }

  DrawMainPrograms(f, intoScaled || intoDebris);
  *drewScaled = intoScaled;
  *drewDebris = debrisRuns;
}

void FXBase::SetSideUniforms(ffglex::FFGLShader& program, const FXFrame& f, float resW, float resH) {
  SetDefaultUniforms(program);
  SetParamUniforms(program);
  program.Set("resolution", resW, resH);
  program.Set("inputTexture", 0);
  program.Set("maxUV", f.maxUV[0], f.maxUV[1]);
  program.Set("maskField", 1);
  program.Set("fieldTexel", f.field.texel[0], f.field.texel[1]);
  // The main pass counts this frame's bar afterwards.
  program.Set("beatClock", barCount + GetBarPhase());
  if (motionFlag) program.Set("motionField", 3);
  program.Set("physField", 5);
}

fx::SideFrameInputs FXBase::SideInputsFor(const FXFrame& f) {
  fx::SideFrameInputs in;
  in.frameInput = f.frameInput;
  in.maskField = mask.Texture();
  in.motionField = motionFlag ? motion.Texture() : 0;
  in.physField = bodyPhysics.PhysTexture();
  for (int i = 0; i < 4; ++i) in.hostViewport[i] = f.hostViewport[i];
  in.renderW = f.renderW;
  in.renderH = f.renderH;
  in.unclampedRH = static_cast<float>(f.hostViewport[3]) * f.scale;
  in.now = GetHostTime();
  in.setUniforms = [this, &f](ffglex::FFGLShader& program, float resW, float resH) {
    SetSideUniforms(program, f, resW, resH);
  };
  return in;
}

unsigned FXBase::BindServiceInputs(ffglex::FFGLShader& program) {
  unsigned units = history.Bind(program, GetHostTime(), historyCount);
  if (stateFlag) units |= statePasses.Bind(program);
  if (preFlag) units |= prePass.Bind(program);
  return units;
}
