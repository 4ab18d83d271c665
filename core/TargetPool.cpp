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

// Hosts may render instances on several threads, each with its own context: every read and
// change of the list and of an entry's holder count happens under this lock. GL work for a new
// entry is done outside it (a new entry is private until it is pushed).
std::mutex& ListMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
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

  {
    std::lock_guard<std::mutex> lock(ListMutex());
    for (SharedTarget* e : List()) {
      if (Matches(*e, context, width, height)) {
        e->holders++;
        handle.entry = e;
        return true;
      }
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
  std::lock_guard<std::mutex> lock(ListMutex());
  List().push_back(entry.get());
  handle.entry = entry.release();
  return true;
}

void Release(SharedTargetHandle& handle) {
  SharedTarget* e = handle.entry;
  handle.entry = nullptr;
  if (!e) return;
  {
    std::lock_guard<std::mutex> lock(ListMutex());
    if (--e->holders >= 1) return;
    auto& list = List();
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i] == e) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
  }
  // Out of the list, so no other thread can reach it any more.
  e->framebuffer.Release();
  delete e;
}

size_t EntryCount() {
  std::lock_guard<std::mutex> lock(ListMutex());
  return List().size();
}

}  // namespace targetpool
