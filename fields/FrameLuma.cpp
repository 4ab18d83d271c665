// The frame luma of the motion field, taken by the mask pass. The mask pass and the motion pass
// read the frame input at the same four taps per field texel (a quarter texel diagonally around
// the texel's centre, clamped to the picture and scaled by maxUV). The mask program therefore
// also writes the motion pass's luma, the mean of the four taps' premultiplied Rec. 601 luma in
// the motion program's order of sums, into a second target of 32-bit floats; the motion program
// fetches it without filtering instead of reading the input four more times. The same taps at the
// same coordinates give the same texels and the same arithmetic gives the same luma.
#include "fields/MaskField.h"
#include "host/FBO.h"
#include "host/Scoped.h"

namespace fx {

GLuint MaskField::LumaFbo(int w, int h) {
  if (luma_.Exists() && luma_.GetWidth() == w && luma_.GetHeight() == h && lumaFbo_) return lumaFbo_;
  ReleaseLumaFbo();
  luma_.Release();
  if (!raw_.Exists() || !luma_.Initialise(w, h, GL_RGBA32F)) return 0;
  const GLuint textures[2] = {raw_.GetTextureID(), luma_.GetTextureID()};
  lumaFbo_ = ffglex::MakeMultiTargetFramebuffer(textures, 2);
  return lumaFbo_;
}

void MaskField::ReleaseLumaFbo() {
  if (lumaFbo_ && !ffglex::ForgettingGLNames()) glDeleteFramebuffers(1, &lumaFbo_);
  lumaFbo_ = 0;
}

}  // namespace fx
