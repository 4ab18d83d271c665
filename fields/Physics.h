// The body physics: body velocities by optical flow and the inertial spring whose displacement
// lets effects ride the body with lag and overshoot (fields/Physics.cpp), with its flow terms
// (fields/FlowTerms.cpp), its neighbour pack (fields/NeighbourPack.cpp), the displacement
// smoothing within each body (fields/DisplacementSmooth.cpp), the inertia low-pass for big
// outputs, and the frame clock they step by.
#pragma once

#include <GL/glew.h>

#include "fields/DisplacementSmooth.h"
#include "fields/FieldPass.h"
#include "host/FBO.h"
#include "host/ScreenQuad.h"
#include "host/Shader.h"

namespace fx {

// What one physics frame reads from the rest of the frame.
struct PhysicsFrameInputs {
  FieldGrid field;  // the field set's size and texel
  GLuint maskField = 0;            // this frame's mask field
  double hostTime = 0.0;           // s
  bool timeUsable = false;         // the host sends a time that moves
  float inertia = 1.f;             // Inertia
  bool fullFrame = false;          // "Full Frame" scope
  bool lowPass = false;            // the inertia low-pass is due (big output, Inertia above 0)
  GLint hostViewport[4] = {0, 0, 0, 0};
  GLuint scratchFbo = 0, scratchTex = 0;  // a field-size target free for the smoothing's copies
};

class BodyPhysics {
 public:
  // The physics, smoothing, flow-terms and neighbour-pack programs, at GL initialisation.
  bool Compile();
  // The inertia low-pass program, for effects with the generic inertia.
  bool CompileInertia();
  // The physics and spring-state pairs (and the inertia target) for a new field set, cleared;
  // the physics warms up and its clock starts afresh. False when a target cannot be made.
  bool MakeTargets(int w, int h, bool withInertia);
  // The frame step, the flow terms, the neighbour pack (unless packed already), the physics
  // draw, the smoothing and, when due, the inertia low-pass.
  void Run(const ffglex::FFGLScreenQuad& quad, const PhysicsFrameInputs& in);
  // Gives back every GL object; called from the clean-up hook.
  void Release();
  // The framebuffers of the physics draw, made with the current targets.
  void ReleaseDrawFbos();

  // The neighbour pack's target, which the field tail also writes: made at the field size when
  // missing or of another size (*remade then true); false when it cannot be made.
  bool EnsureNeighbourTarget(int w, int h, bool* remade);
  GLuint NeighbourTexture() const { return neighbourTarget_.GetTextureID(); }
  // Counts the times the neighbour target was made: framebuffers made with an older one are stale
  // even where the texture got the same name again.
  unsigned NeighbourGeneration() const { return neighbourGeneration_; }
  // A new frame: nothing is packed yet. MarkPacked: the pack of the physics field `physics` was
  // written this frame by someone else.
  void BeginFrame() { packedFrom_ = 0; }
  void MarkPacked(GLuint physics) { packedFrom_ = physics; }

  bool ProgramReady(const char* which) const;
  // The physics draw's program (tests take it first to make an initialisation fail half way).
  ffglex::FFGLShader& Program() { return program_; }
  GLuint ProgramName() const { return program_.GetGLID(); }
  GLuint PhysTexture() const { return physTargets_[index_].GetTextureID(); }
  bool PhysExists() const { return physTargets_[index_].Exists(); }
  GLuint SpringTexture() const { return springTargets_[index_].GetTextureID(); }
  GLuint InertiaTexture() const { return inertiaTarget_.GetTextureID(); }
  float FrameStep() const { return frameStep_; }

 private:
  GLuint RunFlowTerms(const ffglex::FFGLScreenQuad& quad, const PhysicsFrameInputs& in,
                      GLuint springState);
  GLuint PackNeighbours(const ffglex::FFGLScreenQuad& quad, const PhysicsFrameInputs& in,
                        GLuint physics);

  ffglex::FFGLShader program_;
  ffglex::FFGLFBO physTargets_[2];
  ffglex::FFGLFBO springTargets_[2];
  GLuint drawFbos_[2] = {0, 0};  // both outputs of the physics program in one draw
  int index_ = 0, warm_ = 0;
  double lastFrameTime_ = -1.0;
  float frameStep_ = 1.0f / 60.0f;
  ffglex::FFGLShader inertiaProgram_;
  ffglex::FFGLFBO inertiaTarget_;
  ffglex::FFGLShader flowTermsProgram_;
  ffglex::FFGLFBO flowTermsTarget_;  // 32-bit floats, field size plus a margin
  ffglex::FFGLShader packProgram_;
  ffglex::FFGLFBO neighbourTarget_;  // field size
  unsigned neighbourGeneration_ = 0;
  GLuint packedFrom_ = 0;
  BodySmoothing smoothing_;
};

}  // namespace fx
