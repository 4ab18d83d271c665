// The debris layer: 96 pieces of the effect picture thrown off the moving body, simulated on the
// GPU in four 96 x 1 float state textures (twice, alternating), each piece keeping its own tile of
// the picture in a 12 x 8 atlas, and drawn over the effect picture by the composite.
//
// Frame by frame the pipeline asks Prepare whether the layer can run at the render size; when it
// can, the main pass draws into the picture target and Run then advances the pieces, captures the
// tiles of new pieces, and draws the composite into the host framebuffer. While the layer does not
// run, nothing of it changes.
#pragma once

#include <GL/glew.h>

#include "debris/DebrisComposite.h"
#include "host/FBO.h"
#include "host/ScreenQuad.h"
#include "host/Shader.h"

namespace fx {

struct DebrisMaterial;

constexpr int kDebrisPieces = 96;
constexpr int kDebrisAtlasWidth = 384;
constexpr int kDebrisAtlasHeight = 256;

// What one debris frame reads from the rest of the frame.
struct DebrisFrameInputs {
  GLuint physTex = 0;    // physics field written this frame
  GLuint fieldTex = 0;   // mask field of this frame
  GLuint motionTex = 0;  // motion field of this frame, or the mask field again
  bool useMotion = false;
  float dt = 1.f / 60.f;  // frame step, s
  float amount = 0.f;     // Debris
  float inertia = 1.f;    // Inertia
  float collide = 1.f;    // Collide
  float ground = 1.f;     // Ground
  int row = 0;            // material row 0..9
  // The effect picture the main pass drew this frame (the framework's pooled target).
  GLuint pictureTex = 0;
  int pictureW = 0, pictureH = 0;
  GLint hostViewport[4] = {0, 0, 0, 0};
  // The bound framebuffer already shows that picture over the host viewport, at its size.
  bool outputHoldsPicture = false;
};

class DebrisLayer {
 public:
  // The material row for a Material option (taken to the nearest integer): -1 for "None" (0),
  // the effect's own default for "Auto" (1), else option - 2; always within 0..9 otherwise.
  static int RowFor(float materialOption, int autoMaterial);
  // The simulation seed for a debris frame counter taken after its increment.
  static float SeedFor(unsigned counter);

  // Compiles the layer's programs at GL initialisation, so that switching the layer on with a
  // parameter never compiles in a frame. A failure disables the layer until Release; the effect
  // goes on without debris.
  void CompileAhead();
  // Compiles the programs if they are not there yet; false when they failed, which disables the
  // layer until Release.
  bool ProgramsReady();
  // Whether the layer can run this frame at the render size (width, height at least 16): makes
  // the state and atlas textures the first time. The framework holds the picture target the main
  // pass draws into and hands it to Run.
  bool Prepare(int width, int height);
  // After the main pass has drawn into the picture target: the simulation, the atlas capture,
  // the index flip, then the composite into the bound framebuffer with the host viewport.
  void Run(const ffglex::FFGLScreenQuad& quad, const DebrisFrameInputs& in);
  // Gives back every GL object and forgets the failure; called from the clean-up hook.
  void Release();

  // Current (just written) or previous member of a stage texture, and of the atlas.
  GLuint StageTexture(int stage, bool current = true) const;
  GLuint AtlasTexture(bool current = true) const;
  bool Failed() const { return failed_; }
  unsigned FrameCounter() const { return counter_; }
  float Clock() const { return ptime_; }
  float Seed() const { return SeedFor(counter_); }
  // For tests: the next debris frame counts on from this counter (a long show without its frames).
  void SetFrameCounter(unsigned counter) { counter_ = counter; }
  float Aspect() const { return aspect_; }

 private:
  bool CompilePrograms();
  bool MakeState();
  void ReleaseState();
  void Simulate(const ffglex::FFGLScreenQuad& quad, const DebrisFrameInputs& in, const DebrisMaterial& m);
  void CaptureAtlas(GLuint picture);

  ffglex::FFGLShader simProgram_;
  ffglex::FFGLShader atlasProgram_;
  DebrisComposite composite_;
  bool failed_ = false;

  ffglex::FFGLFBO stages_[2][4];
  ffglex::FFGLFBO atlas_[2];
  GLuint simFbos_[2] = {0, 0};  // the four stage textures of an index as four colour attachments
  GLuint atlasVao_ = 0;         // the atlas capture's quads come from gl_VertexID alone
  int index_ = 0;
  int preparedW_ = 0, preparedH_ = 0;

  unsigned counter_ = 0;
  float ptime_ = 0.f;
  float aspect_ = 1.7778f;
};

}  // namespace fx
