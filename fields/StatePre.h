// The pre-pass (an effect's fxPre drawn once per frame into a smaller texture) and the state
// passes (an effect's fxState updating a persistent texture from its previous content), for
// effects that switch them on. Their programs are assembled from the effect's own text, so the
// effect's uniforms (defaults, parameters, clock) are set by the caller, through setUniforms,
// while the program is bound; the frame's fields come as textures.
#pragma once

#include <GL/glew.h>

#include <functional>
#include <string>

#include "host/FBO.h"
#include "host/ScreenQuad.h"
#include "host/Shader.h"

namespace fx {

// What the pre and state programs read from the rest of the frame.
struct SideFrameInputs {
  GLuint frameInput = 0;   // unit 0
  GLuint maskField = 0;    // unit 1
  GLuint motionField = 0;  // unit 3, or 0 without a motion field
  GLuint physField = 0;    // unit 5
  GLint hostViewport[4] = {0, 0, 0, 0};  // restored after the passes
  int renderW = 16, renderH = 16;        // the main pass's render size
  float unclampedRH = 16.f;              // the render height before rounding and the floor
  double now = 0.0;                      // host time, s
  // Sets the effect's uniforms on the bound program for the given resolution.
  std::function<void(ffglex::FFGLShader&, float resW, float resH)> setUniforms;
};

class PrePass {
 public:
  struct Options {
    float scale = 0.5f;
    double pixelBudget = 1036800.0;
    int fixedW = 0, fixedH = 0;
  };
  bool Compile(const std::string& vertexText, const std::string& fragmentText);
  void Run(const ffglex::FFGLScreenQuad& quad, const SideFrameInputs& in, const Options& o);
  // Binds the pre target to unit 4 of the bound main program; the unit's bit, or 0.
  unsigned Bind(ffglex::FFGLShader& program) const;
  void Release();

  bool ProgramReady() const { return program_.IsReady(); }
  int Width() const { return width_; }
  int Height() const { return height_; }
  GLenum Format() const { return target_.GetInternalFormat(); }
  GLuint Texture() const { return target_.GetTextureID(); }

 private:
  ffglex::FFGLShader program_;
  ffglex::FFGLFBO target_;
  int width_ = 0, height_ = 0;
};

class StatePasses {
 public:
  bool Compile(const std::string& vertexText, const std::string& fragmentText);
  // `iterations` passes at the host size times `scale` (capped); the pre target, when there is
  // one this frame, is bound for them.
  void Run(const ffglex::FFGLScreenQuad& quad, const SideFrameInputs& in, float scale,
           int iterations, const PrePass* pre);
  // Binds the current state texture to unit 8 of the bound main program; the unit's bit, or 0.
  unsigned Bind(ffglex::FFGLShader& program) const;
  void Release();

  bool ProgramReady() const { return program_.IsReady(); }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  ffglex::FFGLShader program_;
  ffglex::FFGLFBO targets_[2];
  int index_ = 0;
  int width_ = 0, height_ = 0;
  double lastTime_ = -1.0;
  float step_ = 1.0f / 60.0f;
};

}  // namespace fx
