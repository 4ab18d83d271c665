// The frame luma of the motion field, taken by the mask pass. The mask pass and the motion pass
// read the frame input at the same four taps per field texel (a quarter texel diagonally around
// the texel's centre, clamped to the picture and scaled by maxUV). The mask program therefore
// also writes the motion pass's luma, the mean of the four taps' premultiplied Rec. 601 luma in
// the motion program's order of sums, into a second target of 32-bit floats; the motion program
// fetches it without filtering instead of reading the input four more times. The same taps at the
// same coordinates give the same texels and the same arithmetic gives the same luma.
#include "core/FXBase.h"
#include "host/FBO.h"
#include "host/Scoped.h"

GLuint FXBase::MaskDrawFbo(const FXFrame& f) {
  if (frameLumaTarget.Exists() && frameLumaTarget.GetWidth() == f.fieldW &&
      frameLumaTarget.GetHeight() == f.fieldH && maskDrawFbo)
    return maskDrawFbo;
  ReleaseMaskDrawFbo();
  frameLumaTarget.Release();
  if (!rawMaskTarget.Exists() || !frameLumaTarget.Initialise(f.fieldW, f.fieldH, GL_RGBA32F)) return 0;
  const GLuint textures[2] = {rawMaskTarget.GetTextureID(), frameLumaTarget.GetTextureID()};
  maskDrawFbo = ffglex::MakeMultiTargetFramebuffer(textures, 2);
  return maskDrawFbo;
}

void FXBase::ReleaseMaskDrawFbo() {
  if (maskDrawFbo && !ffglex::ForgettingGLNames()) glDeleteFramebuffers(1, &maskDrawFbo);
  maskDrawFbo = 0;
}
