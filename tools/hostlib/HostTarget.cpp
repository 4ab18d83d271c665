/*
 * Creates, binds, clears, reads back and releases the host's render-target FBO and the input
 * texture handed to a plugin; every call needs a current GL context. Each Create() first releases
 * the old objects, checks sizes against GL_MAX_TEXTURE_SIZE, and leaves GL_TEXTURE_2D and the
 * framebuffer bound to 0. Pixel transfers go through a per-object scratch buffer, where rows are
 * flipped so CPU images stay top row first while GL rows start at the bottom.
 */
#include "tools/hostlib/HostTarget.h"

#include <cstring>

namespace fxhost {

// ---- HostTarget ----------------------------------------------------------------------------

bool HostTarget::Create(int width, int height, std::string* error) {
  // Dropping the previous objects first lets Create be called again to resize; after any failure
  // below, the object is left empty and Valid() is false.
  Release();
  if (width <= 0 || height <= 0) {
    if (error) *error = "host target size must be positive";
    return false;
  }
  GLint maxSize = 0;
  // The size check runs before any GL object is generated, so a request that is too large
  // allocates nothing.
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  if (width > maxSize || height > maxSize) {
    if (error) *error = "host target " + std::to_string(width) + "x" + std::to_string(height) +
                        " exceeds GL_MAX_TEXTURE_SIZE " + std::to_string(maxSize);
    return false;
  }
  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  // With nullptr data, storage is allocated but no pixels are uploaded, so its contents stay
  // undefined until something draws or clears.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Unbinding leaves GL_TEXTURE_2D at 0 on the active unit rather than restoring an earlier
  // binding.
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
  // Completeness is checked while the FBO is still bound, before the next line resets the binding
  // to 0.
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  width_ = width;
  height_ = height;
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    if (error) *error = "host framebuffer incomplete (status " + std::to_string(status) + ")";
    // Release also zeroes the width_ and height_ set just above, so a failed Create leaves no
    // partial state.
    Release();
    return false;
  }
  return true;
}

void HostTarget::Release() {
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  if (texture_) glDeleteTextures(1, &texture_);
  // Zeroing the handles makes a second Release a no-op and makes Valid() return false.
  fbo_ = texture_ = 0;
  width_ = height_ = 0;
}

void HostTarget::Bind() const {
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  // The viewport covers the whole target and replaces whatever viewport was set before.
  glViewport(0, 0, width_, height_);
}

void HostTarget::Clear(float r, float g, float b, float a) const {
  Bind();
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
  // The clear colour is set back to 0,0,0,0 so this call does not leave its own colour in GL
  // state.
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
}

void HostTarget::Read(RgbaImage* image) {
  Bind();
  const size_t rowBytes = static_cast<size_t>(width_) * 4u;
  scratch_.resize(rowBytes * static_cast<size_t>(height_));
  // Each row is width*4 bytes, always a multiple of 4, so with alignment 4 the packed rows have no
  // padding and match rowBytes exactly.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, scratch_.data());
  image->Resize(width_, height_);
  for (int y = 0; y < height_; ++y) {
    // GL returns the bottom row first, so image row y takes GL row height-1-y; with height 4,
    // image row 0 is GL row 3.
    std::memcpy(image->Row(y), scratch_.data() + static_cast<size_t>(height_ - 1 - y) * rowBytes, rowBytes);
  }
}

// ---- InputTexture --------------------------------------------------------------------------

bool InputTexture::Create(int width, int height, int hardwareWidth, int hardwareHeight,
                          std::string* error) {
  Release();
  // A hardware size of 0 or less means the allocation matches the picture.
  if (hardwareWidth <= 0) hardwareWidth = width;
  if (hardwareHeight <= 0) hardwareHeight = height;
  if (width <= 0 || height <= 0) {
    if (error) *error = "input size must be positive";
    return false;
  }
  // The picture sits at (0,0) inside the allocation, so the allocation must be at least as large
  // in both directions.
  if (hardwareWidth < width || hardwareHeight < height) {
    if (error) *error = "input hardware size " + std::to_string(hardwareWidth) + "x" +
                        std::to_string(hardwareHeight) + " is smaller than the picture " +
                        std::to_string(width) + "x" + std::to_string(height);
    return false;
  }
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  if (hardwareWidth > maxSize || hardwareHeight > maxSize) {
    if (error) *error = "input texture exceeds GL_MAX_TEXTURE_SIZE " + std::to_string(maxSize);
    return false;
  }
  width_ = width;
  height_ = height;
  hwWidth_ = hardwareWidth;
  hwHeight_ = hardwareHeight;
  // The buffer has four bytes per texel for the whole hardware allocation, each set to opaque
  // magenta; Upload later overwrites only the picture area.
  std::vector<uint8_t> fill(static_cast<size_t>(hardwareWidth) * static_cast<size_t>(hardwareHeight) * 4u);
  for (size_t i = 0; i < fill.size(); i += 4) {
    fill[i] = 255;
    fill[i + 1] = 0;
    fill[i + 2] = 255;
    fill[i + 3] = 255;
  }
  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, hardwareWidth, hardwareHeight, 0, GL_RGBA,
               GL_UNSIGNED_BYTE, fill.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  return true;
}

void InputTexture::Release() {
  if (texture_) glDeleteTextures(1, &texture_);
  texture_ = 0;
  width_ = height_ = hwWidth_ = hwHeight_ = 0;
}

bool InputTexture::Upload(const RgbaImage& premultiplied, std::string* error) {
  if (!texture_) {
    if (error) *error = "input texture not created";
    return false;
  }
  // The size must match the picture size given to Create, not the hardware size.
  if (premultiplied.width != width_ || premultiplied.height != height_) {
    if (error) *error = "input frame size does not match the input texture";
    return false;
  }
  const size_t rowBytes = static_cast<size_t>(width_) * 4u;
  scratch_.resize(rowBytes * static_cast<size_t>(height_));
  for (int y = 0; y < height_; ++y) {
    // This is the reverse of Read's flip: image row 0 goes to the last row of scratch, which GL
    // treats as the top.
    std::memcpy(scratch_.data() + static_cast<size_t>(height_ - 1 - y) * rowBytes, premultiplied.Row(y), rowBytes);
  }
  glBindTexture(GL_TEXTURE_2D, texture_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // Only the width x height corner at (0,0) is replaced, so the magenta padding outside it
  // survives every upload.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, scratch_.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return true;
}

FFGLTextureStruct InputTexture::Descriptor() const {
  // The struct is value-initialised, so any field not set below is zero.
  FFGLTextureStruct t{};
  t.Width = static_cast<FFUInt32>(width_);
  t.Height = static_cast<FFUInt32>(height_);
  t.HardwareWidth = static_cast<FFUInt32>(hwWidth_);
  t.HardwareHeight = static_cast<FFUInt32>(hwHeight_);
  // Handle is the GL texture name, which is 0 when Create has not succeeded.
  t.Handle = texture_;
  return t;
}

}  // namespace fxhost
