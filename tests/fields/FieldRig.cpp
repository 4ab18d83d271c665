/*
 * Hosts a pass-through test effect for field tests and drives it frame by frame. The plugin runner
 * owns the effect, while the rig keeps a raw pointer to it for direct calls. Pictures go in as
 * float textures, and textures come back as pictures. Frames run either through the runner or
 * straight through ProcessOpenGL with a chosen viewport. Frame, Frames and FrameAtViewport all
 * share clock_, so each continues from the time the last one set.
 */
#include "tests/fields/FieldRig.h"

#include <algorithm>
#include <cstdlib>

#include "host/Params.h"
#include "tests/support/FieldPng.h"

namespace fieldtest {

namespace {

const char* const kPassThroughText = R"(void main() {
  fragColor = texture(inputTexture, i_uv);
}
)";

// The raw pointer is written before ownership moves to the runner. FieldRig declares effect_
// before runner_, so effect_'s nullptr initialiser runs first and this write is kept.
std::unique_ptr<FieldEffect> MakeEffect(bool ownMotion, int scopeKind, FieldEffect** raw) {
  auto effect = std::make_unique<FieldEffect>(ownMotion, scopeKind);
  *raw = effect.get();
  return effect;
}

}  // namespace

FieldEffect::FieldEffect(bool ownMotion, int scopeKind) {
  if (ownMotion) {
    AddParam(ffglqs::ParamRange::Create("Motion_Sens", 0.5f, {0.f, 1.f}));
    AddParam(ffglqs::ParamRange::Create("Motion_Decay", 0.9f, {0.f, 1.f}));
    motionFlag = true;
  }
  SetupEffect(kPassThroughText, false, 0, scopeKind);
}

Picture::Picture(int width, int height, RGBA fill)
    : w(width), h(height), px(static_cast<size_t>(width) * height, fill) {}

void Picture::Fill(int x0, int y0, int x1, int y1, RGBA c) {
  // Bounds are clipped per axis, so Fill(-5, 0, 3, 2) on a 96-wide picture fills x 0..2, and x1 <=
  // x0 fills nothing.
  for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(w, x1); ++x) at(x, y) = c;
}

const RGBA& Picture::AtUV(float u, float v) const {
  // Clamping keeps u = 1 inside the picture: 1 * 96 = 96 becomes 95, while u = 0.5 gives 48.
  const int x = std::min(w - 1, std::max(0, static_cast<int>(u * static_cast<float>(w))));
  const int y = std::min(h - 1, std::max(0, static_cast<int>(v * static_cast<float>(h))));
  return at(x, y);
}

FieldRig::FieldRig(int w, int h, bool ownMotion, int scopeKind)
    : runner_(MakeEffect(ownMotion, scopeKind, &effect_)),
      target_(std::make_unique<fxtest::HostTarget>(w, h)) {
  ready_ = runner_.Instantiate(w, h);
  EXPECT_TRUE(ready_) << "GL initialisation of the test effect failed";
}

void FieldRig::SetParam(const char* name, float value) {
  EXPECT_TRUE(runner_.SetParam(name, value)) << "no parameter " << name;
}

void FieldRig::SetInput(const Picture& p) {
  // The texture is reused only when one exists at the same size; otherwise a new RGBA32F texture
  // replaces it.
  if (input_.id && input_.width == p.w && input_.height == p.h) {
    input_.Upload(p.px);
  } else {
    input_ = fxtest::Texture::FromPixels(p.w, p.h, p.px, 0, 0, GL_RGBA32F);
  }
}

void FieldRig::Resize(int w, int h) {
  target_ = std::make_unique<fxtest::HostTarget>(w, h);
  // The input texture is left as it is; only the framebuffer and the stored viewport change.
  effect_->Resize(FFGLViewportStruct{0, 0, static_cast<uint32_t>(w), static_cast<uint32_t>(h)});
}

FFResult FieldRig::Frame(double time) {
  clock_ = time;
  const FFResult r = runner_.Frame(input_, *target_, time);
  EXPECT_EQ(r, FF_SUCCESS) << "frame at " << time;
  // The runner's state report must be empty, meaning the frame left no GL state changed.
  EXPECT_EQ(runner_.LastStateReport(), "") << "frame at " << time;
  return r;
}

FFResult FieldRig::FrameAtViewport(int vw, int vh, double step) {
  clock_ += step;
  // SetTime takes milliseconds, so a clock_ of 100.0 s becomes 100000.
  effect_->SetTime(clock_ * 1000.0);
  FFGLTextureStruct tex{static_cast<FFUInt32>(input_.width), static_cast<FFUInt32>(input_.height),
                        static_cast<FFUInt32>(input_.hwWidth),
                        static_cast<FFUInt32>(input_.hwHeight), input_.id};
  FFGLTextureStruct* inputs[1] = {&tex};
  ProcessOpenGLStruct frame{1, inputs, target_->fbo};
  glBindFramebuffer(GL_FRAMEBUFFER, target_->fbo);
  const GLint vp[4] = {0, 0, vw, vh};
  glViewport(vp[0], vp[1], vp[2], vp[3]);
  const FFResult r = effect_->ProcessOpenGL(&frame);
  // The GL state is checked against the test viewport before this method restores the binding and
  // the full-size viewport.
  EXPECT_EQ(fxtest::CheckDefaultState(target_->fbo, vp), "");
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, target_->width, target_->height);
  EXPECT_EQ(r, FF_SUCCESS);
  return r;
}

void FieldRig::Frames(int count) {
  // Each call reads the clock_ that the previous Frame set, so two frames from 100.0 end at about
  // 100.0333.
  for (int i = 0; i < count; ++i) Frame(clock_ + 1.0 / 60.0);
}

Picture FieldRig::Read(GLuint texture) {
  Picture p;
  const std::vector<float> floats = fxtest::ReadTextureFloats(texture, &p.w, &p.h);
  // Each texel takes four floats, and Read fills w and h itself.
  p.px.resize(floats.size() / 4);
  for (size_t i = 0; i < p.px.size(); ++i)
    p.px[i] = RGBA{floats[i * 4], floats[i * 4 + 1], floats[i * 4 + 2], floats[i * 4 + 3]};
  return p;
}

void DumpField(const std::string& name, GLuint texture, const char* channels, float lo, float hi) {
  const char* dir = std::getenv("FIELD_DUMP_DIR");
  // When the variable is unset or empty, nothing is written.
  if (!dir || !*dir) return;
  fxtest::WriteTexturePng(std::string(dir) + "/" + name + ".png", texture, channels, lo, hi);
}

}  // namespace fieldtest
