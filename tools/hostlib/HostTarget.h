// The GL objects the host owns: the framebuffer the plugin draws into (HostTarget) and the
// input texture it reads (InputTexture). Both flip rows at the CPU boundary, so RgbaImage stays
// top row first while GL keeps its bottom-left convention (fact sheet §5.5).
// Release() needs the context current; the destructors touch no GL.
#pragma once

#include "host/FFGL.h"
#include "tools/hostlib/Image.h"

#include <GL/glew.h>

#include <string>
#include <vector>

namespace fxhost {

// An FBO with one GL_RGBA8 colour texture.
class HostTarget {
 public:
  HostTarget() = default;
  HostTarget(const HostTarget&) = delete;
  HostTarget& operator=(const HostTarget&) = delete;

  bool Create(int width, int height, std::string* error = nullptr);
  void Release();
  bool Valid() const { return fbo_ != 0; }
  GLuint Fbo() const { return fbo_; }
  GLuint Texture() const { return texture_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Binds the FBO for drawing and reading and sets the viewport to the whole target.
  void Bind() const;
  // Clears to a premultiplied colour (binds the target).
  void Clear(float r, float g, float b, float a) const;
  // Reads the whole target back (binds it), top row first.
  void Read(RgbaImage* image);

 private:
  GLuint fbo_ = 0;
  GLuint texture_ = 0;
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> scratch_;
};

// A GL_TEXTURE_2D input of Width x Height inside a possibly larger HardwareWidth x
// HardwareHeight allocation (the picture anchored at texture coordinate (0, 0)). The unused
// part is filled with opaque magenta, so a plugin that ignores maxUV shows it.
class InputTexture {
 public:
  InputTexture() = default;
  InputTexture(const InputTexture&) = delete;
  InputTexture& operator=(const InputTexture&) = delete;

  // hardwareWidth/Height 0 = same as the picture.
  bool Create(int width, int height, int hardwareWidth = 0, int hardwareHeight = 0,
              std::string* error = nullptr);
  void Release();
  bool Valid() const { return texture_ != 0; }
  // Uploads a premultiplied picture of exactly Width x Height (top row first).
  bool Upload(const RgbaImage& premultiplied, std::string* error = nullptr);

  GLuint Handle() const { return texture_; }
  // The struct handed to FF_PROCESS_OPENGL.
  FFGLTextureStruct Descriptor() const;

 private:
  GLuint texture_ = 0;
  int width_ = 0, height_ = 0, hwWidth_ = 0, hwHeight_ = 0;
  std::vector<uint8_t> scratch_;
};

}  // namespace fxhost
