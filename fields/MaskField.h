// The mask field: where the person (or, in "Full Frame" scope, the whole picture) is, at field
// size (fields/MaskField.cpp), with its blurs (fields/FullFrameBlur.cpp for a mask of ones), the
// motion field's luma taken by the same draw (fields/FrameLuma.cpp), and the temporal smoothing
// into the pair. The smoothing may be done by the field tail (fields/FieldTail.cpp), which writes
// the next member of the pair and then calls Advanced.
#pragma once

#include <GL/glew.h>

#include "fields/FieldPass.h"
#include "host/FBO.h"
#include "host/ScreenQuad.h"
#include "host/Shader.h"

namespace fx {

// What one mask frame reads from the rest of the frame.
struct MaskFrameInputs {
  GLuint frameInput = 0;             // host input, or the stabilised input
  float maxUV[2] = {1.f, 1.f};       // the used part of the input texture
  FieldGrid field;  // the field set's size and texel
  int maskMode = 0;                  // 0 alpha, 1 luma key, 2 full frame
  float lumaKey = 0.12f;             // Luma_Key
  bool withLuma = false;             // also write the motion field's luma
};

class MaskField {
 public:
  // The mask and blur programs, at GL initialisation (their uniforms looked up ahead, so a change
  // of scope looks nothing up in a frame).
  bool Compile();
  // The temporal smoothing program.
  bool CompileSmoothing();
  bool ProgramsReady() const;
  bool ProgramReady(const char* which) const;
  // The raw, scratch and pair targets for a new field set; the field warms up afresh.
  bool MakeTargets(int w, int h);
  bool HasTargets() const { return raw_.Exists() && scratch_.Exists(); }
  // The mask (and the luma when asked) and its blurs into the raw target; false when the targets
  // are missing (nothing drawn).
  bool Draw(const ffglex::FFGLScreenQuad& quad, const MaskFrameInputs& in);
  // The temporal smoothing of the raw target into the pair.
  void Smooth(const ffglex::FFGLScreenQuad& quad, int w, int h, float amin);
  // The field tail wrote the next member: it becomes current.
  void Advanced();
  void Release();
  // The framebuffer that holds the raw target with the luma target.
  void ReleaseLumaFbo();

  GLuint Texture() const { return fields_[index_].GetTextureID(); }
  // For the field tail and the physics: the pair, the current index, the warm-up weight, the raw
  // mask, this frame's luma (0 when it was not written), and the scratch target (free after the
  // blurs; 0 when missing).
  const ffglex::FFGLFBO& Member(int i) const { return fields_[i]; }
  int Index() const { return index_; }
  float WarmWeight() const { return warm_ < 1 ? 1.f : 0.f; }
  GLuint RawTexture() const { return raw_.GetTextureID(); }
  GLuint LumaTexture() const { return lumaReady_ ? luma_.GetTextureID() : 0; }
  GLuint ScratchFbo() const { return scratch_.Exists() ? scratch_.GetGLID() : 0; }
  GLuint ScratchTexture() const { return scratch_.Exists() ? scratch_.GetTextureID() : 0; }

 private:
  GLuint LumaFbo(int w, int h);  // 0 when the targets cannot be made
  bool FullFrameBlur(const ffglex::FFGLScreenQuad& quad, int w, int h);

  ffglex::FFGLShader maskProgram_;
  ffglex::FFGLShader blurProgram_;
  ffglex::FFGLShader fullFrameBlurProgram_;
  ffglex::FFGLShader smoothProgram_;
  ffglex::FFGLFBO raw_;
  ffglex::FFGLFBO scratch_;
  ffglex::FFGLFBO fields_[2];
  int index_ = 0;
  int warm_ = 2;
  // The motion pass's luma and the framebuffer that holds it with the raw target; lumaReady_ when
  // the mask draw wrote it this frame.
  ffglex::FFGLFBO luma_;
  GLuint lumaFbo_ = 0;
  bool lumaReady_ = false;
};

}  // namespace fx
