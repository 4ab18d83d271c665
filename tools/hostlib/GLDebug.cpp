/*
 * Turns debug-output callbacks into stored records and gives printable names for GL enums. Install
 * enables synchronous debug output for every message and registers a static callback whose user
 * pointer is the log. The callback copies each message under the mutex into a capped list and
 * counts errors. Take hands that list to the caller and leaves it empty. Uninstall detaches the
 * callback unconditionally. The destructor detaches it only when the current context's user
 * pointer is still this log.
 */
#include "tools/hostlib/GLDebug.h"

#include <EGL/egl.h>

namespace fxhost {
namespace {

const char* SourceName(GLenum s) {
  switch (s) {
    case GL_DEBUG_SOURCE_API: return "api";
    case GL_DEBUG_SOURCE_WINDOW_SYSTEM: return "window system";
    case GL_DEBUG_SOURCE_SHADER_COMPILER: return "shader compiler";
    case GL_DEBUG_SOURCE_THIRD_PARTY: return "third party";
    case GL_DEBUG_SOURCE_APPLICATION: return "application";
    default: return "other";
  }
}

const char* TypeName(GLenum t) {
  switch (t) {
    case GL_DEBUG_TYPE_ERROR: return "error";
    case GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR: return "deprecated";
    case GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR: return "undefined behaviour";
    case GL_DEBUG_TYPE_PORTABILITY: return "portability";
    case GL_DEBUG_TYPE_PERFORMANCE: return "performance";
    case GL_DEBUG_TYPE_MARKER: return "marker";
    default: return "other";
  }
}

const char* SeverityName(GLenum s) {
  switch (s) {
    case GL_DEBUG_SEVERITY_HIGH: return "high";
    case GL_DEBUG_SEVERITY_MEDIUM: return "medium";
    case GL_DEBUG_SEVERITY_LOW: return "low";
    default: return "notification";
  }
}

}  // namespace

std::string GLDebugMessage::Describe() const {
  // Any unknown source, type or severity falls back to "other" or "notification" instead of
  // failing.
  return std::string(TypeName(type)) + " (" + SourceName(source) + ", " + SeverityName(severity) +
         ") #" + std::to_string(id) + ": " + text;
}

GLDebugLog::~GLDebugLog() {
  // The context may be gone by now; only forget the callback if this log is still installed on
  // the current context.
  if (installed_ && glDebugMessageCallback && eglGetCurrentContext() != EGL_NO_CONTEXT) {
    void* user = nullptr;
    // The stored user pointer tells whether this log is still the callback on the current context,
    // as opposed to another log installed later.
    glGetPointerv(GL_DEBUG_CALLBACK_USER_PARAM, &user);
    if (user == this) glDebugMessageCallback(nullptr, nullptr);
  }
}

bool GLDebugLog::Install() {
  if (!glDebugMessageCallback || !glDebugMessageControl) return false;
  glEnable(GL_DEBUG_OUTPUT);
  // Synchronous output runs the callback inside the GL call that raised the message, on the same
  // thread, so the message is stored before that call returns.
  glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  // GL_DONT_CARE for source, type and severity with an empty id list enables every message.
  glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
  glDebugMessageCallback(&GLDebugLog::Callback, this);
  installed_ = true;
  return true;
}

void GLDebugLog::Uninstall() {
  if (!installed_) return;
  glDebugMessageCallback(nullptr, nullptr);
  installed_ = false;
}

std::vector<GLDebugMessage> GLDebugLog::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<GLDebugMessage> out;
  // Swapping returns the collected messages and empties the log in one step under the lock.
  out.swap(messages_);
  return out;
}

void GLDebugLog::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.clear();
}

size_t GLDebugLog::TotalErrors() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return totalErrors_;
}

void GLAPIENTRY GLDebugLog::Callback(GLenum source, GLenum type, GLuint id, GLenum severity,
                                     GLsizei length, const GLchar* message, const void* user) {
  auto* self = static_cast<GLDebugLog*>(const_cast<void*>(user));
  // Without a user pointer there is no log to record into, so the message is dropped.
  if (!self) return;
  GLDebugMessage m;
  m.source = source;
  m.type = type;
  m.id = id;
  m.severity = severity;
  // A negative length means the text is null-terminated; otherwise exactly length bytes are
  // copied.
  if (message) m.text = length >= 0 ? std::string(message, static_cast<size_t>(length)) : message;
  while (!m.text.empty() && (m.text.back() == '\n' || m.text.back() == '\r')) m.text.pop_back();
  std::lock_guard<std::mutex> lock(self->mutex_);
  // The error count grows even when the list is full, so TotalErrors stays exact after the cap
  // starts dropping messages.
  if (m.IsError()) ++self->totalErrors_;
  // A runaway plugin can raise an error per draw; keep memory bounded between Take() calls.
  if (self->messages_.size() < 10000) self->messages_.push_back(std::move(m));
}

std::vector<GLenum> DrainGLErrors() {
  std::vector<GLenum> errors;
  // Each glGetError call returns and clears one recorded error. The loop stops at the first
  // GL_NO_ERROR.
  for (int i = 0; i < 64; ++i) {
    const GLenum e = glGetError();
    if (e == GL_NO_ERROR) break;
    errors.push_back(e);
  }
  return errors;
}

const char* GLErrorName(GLenum error) {
  switch (error) {
    case GL_NO_ERROR: return "GL_NO_ERROR";
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    case GL_STACK_UNDERFLOW: return "GL_STACK_UNDERFLOW";
    case GL_STACK_OVERFLOW: return "GL_STACK_OVERFLOW";
    default: return "unknown GL error";
  }
}

}  // namespace fxhost
