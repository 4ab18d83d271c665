// Pooled scratch targets: colour targets whose contents never outlive one render call are
// shared by every holder of the same size in the same GL context. One process-wide list; each
// entry counts its holders and is deleted with the last one.
#pragma once

#include <GL/glew.h>

#include <cstddef>

#include "host/FBO.h"

struct SharedTarget {
  void* context = nullptr;
  int width = 0;
  int height = 0;
  GLenum internalFormat = GL_RGBA8;
  int holders = 0;
  ffglex::FFGLFBO framebuffer;
};

// Empty, or one reference to a pool entry.
struct SharedTargetHandle {
  SharedTarget* entry = nullptr;
  bool Empty() const { return entry == nullptr; }
  GLuint Framebuffer() const { return entry ? entry->framebuffer.GetGLID() : 0; }
  GLuint Texture() const { return entry ? entry->framebuffer.GetTextureID() : 0; }
};

namespace targetpool {

// Makes the handle refer to a GL_RGBA8 target of exactly width x height in the current GL
// context. False when a new framebuffer cannot be made; the handle is then empty.
bool Acquire(SharedTargetHandle& handle, int width, int height);
// Empties the handle and drops one holder; deletes the entry with its last holder.
void Release(SharedTargetHandle& handle);
// Number of entries in the list (for tests).
size_t EntryCount();

}  // namespace targetpool
