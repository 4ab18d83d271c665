#include "core/TargetPool.h"

#include <memory>
#include <mutex>
#include <vector>

#include "host/Platform.h"

namespace targetpool {
namespace {

// The pool lives until the process ends; entries still held then are not freed.
std::vector<SharedTarget*>& List() {
  static std::vector<SharedTarget*>* list = new std::vector<SharedTarget*>();
  return *list;
}

bool Matches(const SharedTarget& e, void* context, int width, int height) {
  return e.context == context && e.width == width && e.height == height &&
         e.internalFormat == GL_RGBA8 && e.framebuffer.GetGLID() != 0;
}

}  // namespace

bool Acquire(SharedTargetHandle& handle, int width, int height) {
  void* context = fxplatform::CurrentGLContext();
  if (handle.entry && Matches(*handle.entry, context, width, height)) return true;
  Release(handle);

  for (SharedTarget* e : List()) {
    if (Matches(*e, context, width, height)) {
      e->holders++;
      handle.entry = e;
      return true;
    }
  }

  std::unique_ptr<SharedTarget> entry(new SharedTarget());
  entry->context = context;
  entry->width = width;
  entry->height = height;
  entry->internalFormat = GL_RGBA8;
  entry->holders = 1;
  if (!entry->framebuffer.Initialise(width, height, GL_RGBA8)) {
    entry->framebuffer.Release();
    return false;
  }
  List().push_back(entry.get());
  handle.entry = entry.release();
  return true;
}

void Release(SharedTargetHandle& handle) {
  SharedTarget* e = handle.entry;
  handle.entry = nullptr;
  if (!e) return;
  if (--e->holders >= 1) return;
  auto& list = List();
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == e) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  e->framebuffer.Release();
  delete e;
}

size_t EntryCount() { return List().size(); }

}  // namespace targetpool
