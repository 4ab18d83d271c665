#include "tests/fields/FieldRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "host/Params.h"
#include "tests/support/FieldPng.h"
#include "tools/hostlib/EglContext.h"

namespace fieldtest {

namespace {

// One context for the whole run; made on first use.
bool EnsureContext() {
  static fxhost::EglContext context;
  static bool tried = false;
  static bool ok = false;
  if (!tried) {
    tried = true;
    std::string error;
    ok = context.Create(4, 1, true, &error);
    if (!ok) ADD_FAILURE() << "no GL context: " << error;
  }
  return ok;
}

const char* const kPassThroughText = R"(void main() {
  fragColor = texture(inputTexture, i_uv);
}
)";

}  // namespace

FieldEffect::FieldEffect(bool ownMotion, int scopeKind) {
  if (ownMotion) {
    AddParam(ffglqs::ParamRange::Create("Motion_Sens", 0.5f, {0.f, 1.f}));
    AddParam(ffglqs::ParamRange::Create("Motion_Decay", 0.9f, {0.f, 1.f}));
    motionFlag = true;
  }
  SetupEffect(kPassThroughText, false, 0, scopeKind);
}

Picture::Picture(int width, int height, float r, float g, float b, float a)
    : w(width), h(height), px(static_cast<size_t>(width) * height * 4) {
  Fill(0, 0, w, h, r, g, b, a);
}

void Picture::Fill(int x0, int y0, int x1, int y1, float r, float g, float b, float a) {
  for (int y = std::max(0, y0); y < std::min(h, y1); ++y) {
    for (int x = std::max(0, x0); x < std::min(w, x1); ++x) {
      float* p = at(x, y);
      p[0] = r;
      p[1] = g;
      p[2] = b;
      p[3] = a;
    }
  }
}

float Picture::AtUV(float u, float v, int c) const {
  const int x = std::min(w - 1, std::max(0, static_cast<int>(u * static_cast<float>(w))));
  const int y = std::min(h - 1, std::max(0, static_cast<int>(v * static_cast<float>(h))));
  return at(x, y)[c];
}

FieldRig::FieldRig(int w, int h, bool ownMotion, int scopeKind) {
  if (!EnsureContext()) return;
  effect_ = std::make_unique<FieldEffect>(ownMotion, scopeKind);
  MakeHostTarget(w, h);
  const FFGLViewportStruct vp{0, 0, static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
  ready_ = effect_->InitGL(&vp) == FF_SUCCESS;
  EXPECT_TRUE(ready_) << "GL initialisation of the test effect failed";
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

FieldRig::~FieldRig() {
  if (!effect_) return;
  effect_->DeInitGL();
  if (input_) glDeleteTextures(1, &input_);
  ReleaseHostTarget();
}

void FieldRig::MakeHostTarget(int w, int h) {
  ReleaseHostTarget();
  hostW_ = w;
  hostH_ = h;
  glGenTextures(1, &hostTex_);
  glBindTexture(GL_TEXTURE_2D, hostTex_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &hostFbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, hostFbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, hostTex_, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void FieldRig::ReleaseHostTarget() {
  if (hostFbo_) glDeleteFramebuffers(1, &hostFbo_);
  if (hostTex_) glDeleteTextures(1, &hostTex_);
  hostFbo_ = hostTex_ = 0;
}

void FieldRig::SetParam(const char* name, float value) {
  auto param = effect_ ? effect_->GetParam(name) : nullptr;
  ASSERT_TRUE(param) << "the test effect has no parameter " << name;
  param->SetValue(value);
}

void FieldRig::SetInput(const Picture& p) {
  if (!input_ || p.w != inW_ || p.h != inH_) {
    if (input_) glDeleteTextures(1, &input_);
    glGenTextures(1, &input_);
    inW_ = p.w;
    inH_ = p.h;
    glBindTexture(GL_TEXTURE_2D, input_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, p.w, p.h, 0, GL_RGBA, GL_FLOAT, p.px.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  } else {
    glBindTexture(GL_TEXTURE_2D, input_);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, p.w, p.h, GL_RGBA, GL_FLOAT, p.px.data());
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

void FieldRig::Resize(int w, int h) {
  MakeHostTarget(w, h);
  effect_->Resize(FFGLViewportStruct{0, 0, static_cast<uint32_t>(w), static_cast<uint32_t>(h)});
}

unsigned FieldRig::Frame(double time, int vw, int vh) {
  if (!ready_) return FF_FAIL;
  clock_ = time;
  FFGLTextureStruct tex{static_cast<FFUInt32>(inW_), static_cast<FFUInt32>(inH_),
                        static_cast<FFUInt32>(inW_), static_cast<FFUInt32>(inH_), input_};
  FFGLTextureStruct* inputs[1] = {&tex};
  ProcessOpenGLStruct frame{input_ ? 1u : 0u, inputs, hostFbo_};
  glBindFramebuffer(GL_FRAMEBUFFER, hostFbo_);
  glViewport(0, 0, vw > 0 ? vw : hostW_, vh > 0 ? vh : hostH_);
  effect_->SetTime(time);
  const unsigned result = effect_->ProcessOpenGL(&frame);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "GL error in the frame at " << time;
  return result;
}

void FieldRig::Frames(int count) {
  for (int i = 0; i < count; ++i) Frame(clock_ + 1.0 / 60.0);
}

Picture FieldRig::Read(GLuint texture) {
  Picture p;
  p.px = fxtest::ReadTextureFloats(texture, &p.w, &p.h);
  return p;
}

void DumpField(const std::string& name, GLuint texture, const char* channels, float lo, float hi) {
  const char* dir = std::getenv("FIELD_DUMP_DIR");
  if (!dir || !*dir) return;
  fxtest::WriteTexturePng(std::string(dir) + "/" + name + ".png", texture, channels, lo, hi);
}

}  // namespace fieldtest
