// FXBase: the framework class every effect of the family derives from. An effect sets its
// switches, declares its parameters and hands its GLSL text to SetupEffect; FXBase compiles the
// internal programs, runs the analysis passes and the main pass every frame, and releases every
// GL object in its clean-up hook.
#pragma once

#include <GL/glew.h>

#include <string>
#include <vector>

#include "core/MainBlocks.h"
#include "core/MainVariants.h"
#include "core/TargetPool.h"
#include "debris/DebrisLayer.h"
#include "fields/FieldPass.h"
#include "fields/FieldTail.h"
#include "fields/History.h"
#include "fields/MaskField.h"
#include "fields/MotionField.h"
#include "fields/Physics.h"
#include "fields/Stabiliser.h"
#include "fields/StatePre.h"
#include "diag/PerfLog.h"
#include "host/FBO.h"
#include "host/Shader.h"
#include "host/ffglqs_Effect.h"

// Values of one frame that several passes read (computed by the render hook).
struct FXFrame {
  const FFGLTextureStruct* input = nullptr;  // the host input
  GLuint frameInput = 0;                     // host input, or the stabilised input
  float maxUV[2] = {1.f, 1.f};
  GLint hostViewport[4] = {0, 0, 0, 0};
  float scale = 1.f;
  bool scaled = false;
  int renderW = 16, renderH = 16;
  bool bigOutput = false;
  fx::FieldGrid field{480, 16, {1.f / 480.f, 1.f / 16.f}};  // the analysis field set
  // The main pass drew straight into the host framebuffer although the debris layer runs: the
  // layer copies the picture from there and draws only where it has something.
  bool debrisOverHost = false;
};

class FXBase : public ffglqs::Effect {
 public:
  FXBase();
  ~FXBase() override;

  FFResult Init() override;
  FFResult Render(ProcessOpenGLStruct* frame) override;
  void Clean() override;

  // Hooks for derived effects; empty here.
  virtual void BeforeMainDraw() {}
  virtual void AfterMainDraw() {}
  virtual void AfterFields() {}
  virtual void BindBrand(GLuint /*program*/) {}
  virtual void UnbindBrand() {}
  // The effect's own passes just before the main draw (each binds its own target and puts the
  // bindings back), given the resolution the main program sees.
  virtual void BeforeMainPass(float /*resolutionW*/, float /*resolutionH*/) {}
  // Binds the effect's own main-program inputs on the program about to draw (units 2, 7, 13);
  // UnbindMainInputs undoes it after the main draw.
  virtual void BindMainInputs(ffglex::FFGLShader& /*program*/) {}
  virtual void UnbindMainInputs() {}
  // Uniform names BindMainInputs sets, looked up in every main program at initialisation.
  virtual std::vector<std::string> MainInputUniforms() const { return {}; }
  // Effects whose text can leave optional work out under FX_QUIET_BLOCK say so here, and
  // return from QuietBlocks a texture of cols x rows texels, r 1 where no pixel of the
  // block of the main pass (blockU x blockV in uv, unshifted) needs that work; 0 for none.
  virtual bool HasQuietBlocks() const { return false; }
  virtual GLuint QuietBlocks(int /*cols*/, int /*rows*/, float /*blockU*/, float /*blockV*/) { return 0; }

  // Read-only views for diagnostics and tests.
  bool MotionFlag() const { return motionFlag; }
  bool MotionRevealFlag() const { return motionRevealFlag; }
  bool GenericInertiaFlag() const { return genericInertiaFlag; }
  bool StateFlag() const { return stateFlag; }
  bool PreFlag() const { return preFlag; }
  int HistoryCount() const { return historyCount; }
  int AutoMaterial() const { return autoMaterialIndex; }
  const std::string& PreProgramText() const { return preProgramText; }
  const std::string& StateProgramText() const { return stateProgramText; }
  int FieldWidth() const { return fieldWidth; }
  int FieldHeight() const { return fieldHeight; }
  float FrameStep() const { return bodyPhysics.FrameStep(); }
  int ScaledRenderWidth() const { return scaledRenderWidth; }
  int ScaledRenderHeight() const { return scaledRenderHeight; }
  const SharedTargetHandle& ScaledTargetHandle() const { return scaledTarget; }
  const fx::DebrisLayer& Debris() const { return debris; }
  const SharedTargetHandle& DebrisPicture() const { return debrisPicture; }
  // Current member of each analysis field (0 when it does not exist yet).
  GLuint MaskFieldTexture() const { return mask.Texture(); }
  GLuint MotionFieldTexture() const { return motion.Texture(); }
  GLuint PhysFieldTexture() const { return bodyPhysics.PhysTexture(); }
  GLuint SpringStateTexture() const { return bodyPhysics.SpringTexture(); }
  GLuint InertiaFieldTexture() const { return bodyPhysics.InertiaTexture(); }
  GLuint RevealFieldTexture() const { return stabiliser.RevealTexture(); }
  GLuint StabilisedTexture() const { return stabiliser.StabilisedTexture(); }
  int StabiliserWidth() const { return stabiliser.Width(); }
  int StabiliserHeight() const { return stabiliser.Height(); }
  // Echo, pre and state targets (0 sizes when absent).
  int EchoWidth() const { return history.Width(); }
  int EchoHeight() const { return history.Height(); }
  int PreWidth() const { return prePass.Width(); }
  int PreHeight() const { return prePass.Height(); }
  GLenum PreFormat() const { return prePass.Format(); }
  int StateWidth() const { return statePasses.Width(); }
  int StateHeight() const { return statePasses.Height(); }
  const perflog::InstanceLog& PerfLogState() const { return perfLog; }
  // Which programs exist (GL initialisation order is checked by tests).
  bool ProgramReady(const char* which) const;
  // The main program variant of a skip set (core/MainVariants.h), for tests.
  GLuint MainVariantProgram(unsigned skip) { return mainPrograms.Get(skip).GetGLID(); }

  // Tests run the mask smoothing, motion pass and neighbour pack as three draws, to hold the
  // single draw that does all three against them (fields/FieldTail.cpp).
  void SplitFieldTail(bool split) { fieldTail.Split(split); }
  // Tests draw the debris frame the long way (the main pass into the debris picture, every
  // pixel of the output by the composite) to hold the short way against it.
  void DrawDebrisOverCopy(bool always) { debrisOverCopyOnly = always; }
  bool DebrisDrewOverHost() const { return lastDebrisOverHost; }  // in the last frame
  // Tests draw the main pass as when the block classes cannot be made: the plugin layer's own
  // program over the whole picture.
  void DrawMainWithoutBlocks(bool on) { mainWithoutBlocks = on; }

  // The frame-level decisions, exposed for tests.
  static int FieldHeightFor(int width, int height);
  static int FieldWidthFor(int width, int height);
  // 0 Auto, 1 Full, 2 75%, 3 50%; a negative value means the parameter is absent.
  static float RenderScaleFor(float renderScaleParam, bool present, int w, int h);
  static void RenderSizeFor(int w, int h, float scale, int* rw, int* rh);

 protected:
  // Opt-in features; call in the constructor before SetupEffect.
  void EnableState(float scale = 1.0f, int iterations = 1);
  void EnablePre(float scale = 0.5f, double pixelBudget = 1036800.0, int fixedW = 0, int fixedH = 0);
  // Keeps count echo frames (clamped to 0..4).
  void EnableHistory(int count, float scale = 0.5f, float interval = 0.1f);

  // Registers the common parameter block and assembles the program texts. Last step of a
  // derived effect's constructor.
  void SetupEffect(const std::string& effectText, bool make3D, int autoMaterial, int scopeKind);

  // A parameter's value by exact name, or the fallback when the effect has no such parameter.
  float ParamValue(const char* name, float fallback) const;
  bool HasParam(const char* name) const;

  // --- members (the order and start values are those every effect relies on) ---
  int autoMaterialIndex = 0;
  bool brandFlag = false;
  bool motionFlag = false;
  bool stateFlag = false;
  ffglex::FFGLShader blitProgram;
  SharedTargetHandle scaledTarget;
  int scaledRenderWidth = 0, scaledRenderHeight = 0;
  perflog::InstanceLog perfLog;
  int historyCount = 0;
  float historyScale = 0.5f;
  float historyInterval = 0.1f;
  bool preFlag = false;
  float preScale = 0.5f;
  double prePixelBudget = 1036800.0;
  int preFixedW = 0, preFixedH = 0;
  std::string preProgramText;
  float stateScale = 1.0f;
  int stateIterations = 1;
  std::string stateProgramText;
  bool motionRevealFlag = false;
  bool genericInertiaFlag = false;
  bool blitProgramFailed = false;
  fx::DebrisLayer debris;
  SharedTargetHandle debrisPicture;  // what the main pass draws while the debris layer runs
  bool debrisOverCopyOnly = false;   // never the short way (tests)
  bool mainWithoutBlocks = false;    // never the block classes (tests)
  bool lastDebrisOverHost = false;
  float barCount = 0.f, lastBarPhase = 0.f;
  int fieldWidth = 0, fieldHeight = 0;
  // The main program's variants and block classes (core/MainDraw.cpp).
  fxmain::MainPrograms mainPrograms;
  fxmain::MainBlocks mainBlocks;
  bool mainUsesVol3D = false;
  // The body physics (fields/Physics.h; protected, since tests take its program slot).
  fx::BodyPhysics bodyPhysics;

 private:
  // The pass objects (each owns its programs and targets).
  fx::InputStabiliser stabiliser;
  fx::EchoHistory history;
  fx::MaskField mask;
  fx::MotionField motion;
  fx::FieldTail fieldTail;
  fx::PrePass prePass;
  fx::StatePasses statePasses;

  // Frame pipeline pieces (core/).
  bool MakeFieldSet(int fieldW, int fieldH);
  // Chooses the main pass target, binds the framework inputs and draws the effect.
  void DrawMainPass(FXFrame& f, bool* drewScaled, bool* drewDebris);
  // The debris layer (debris/): whether it runs this frame, and its frame after the main pass.
  bool PrepareDebris(const FXFrame& f);
  // Whether the main pass can draw straight into the host framebuffer and the layer copy the
  // picture from there (core/DebrisFrame.cpp).
  bool DebrisCanDrawOverHost(const FXFrame& f) const;
  void RunDebris(const FXFrame& f);
  // Into the bound target: the effect's passes before the main draw, the block classes, and the
  // main draw by the variants (core/MainDraw.cpp).
  void DrawMainPrograms(FXFrame& f, bool intoScaled);
  bool CompileMainPrograms();

  // What the pre and state programs read of the frame, with the effect's uniforms.
  fx::SideFrameInputs SideInputsFor(const FXFrame& f);
  // Default, parameter and field uniforms of the pre and state programs.
  void SetSideUniforms(ffglex::FFGLShader& program, const FXFrame& f, float resW, float resH);
  // Binds the echo frames, the state and the pre target for the main pass with their uniforms;
  // returns the units bound, one bit each.
  unsigned BindServiceInputs(ffglex::FFGLShader& program);
};
