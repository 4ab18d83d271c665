/*
 * Creates a headless desktop-OpenGL core context through EGL, with no window surface. Create picks
 * a display with OpenDisplay, chooses a config only when the display cannot make config-less
 * contexts, creates the context and makes it current with no draw or read surface, then loads GL
 * entry points through the shared loader. The object owns at most one context handle: Destroy
 * releases it from this thread if it is current and clears both handles, and both the destructor
 * and Create go through Destroy first.
 */
#include "tools/hostlib/EglContext.h"

#include "tools/hostlib/GLLoader.h"

#include <GL/glew.h>
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>

namespace fxhost {
namespace {

// Matches only whole space-separated names. Searching "EGL_KHR_foo" in "EGL_KHR_foo_bar
// EGL_KHR_foo" rejects the first hit because '_' follows it, steps past that hit and accepts the
// second. A null list counts as having no extensions.
bool HasExtension(const char* list, const char* name) {
  if (!list) return false;
  const size_t n = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  }
  return false;
}

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// Picks a display: a GPU's EGL device when the driver offers one, else Mesa's surfaceless
// platform, else the default display.
EGLDisplay OpenDisplay() {
  const char* clientExts = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay && HasExtension(clientExts, "EGL_EXT_platform_device")) {
    auto queryDevices =
        reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    auto queryDeviceString =
        reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
    // At most eight devices are listed, and any further ones are never tried.
    EGLDeviceEXT devices[8];
    EGLint count = 0;
    if (queryDevices && queryDevices(8, devices, &count)) {
      for (EGLint i = 0; i < count; ++i) {
        const char* devExts = queryDeviceString ? queryDeviceString(devices[i], EGL_EXTENSIONS) : nullptr;
        // A software device is no better than the surfaceless platform; only take real GPUs.
        if (HasExtension(devExts, "EGL_MESA_device_software")) continue;
        EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
        // The display is returned already initialised. A device whose display fails to initialise
        // is skipped and the next one is tried.
        if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) return d;
      }
    }
  }
  if (getPlatformDisplay && HasExtension(clientExts, "EGL_MESA_platform_surfaceless")) {
    EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) return d;
  }
  // Last resort, used when neither platform extension is present or neither gave an initialised
  // display.
  EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) return d;
  return EGL_NO_DISPLAY;
}

}  // namespace

EglContext::~EglContext() { Destroy(); }

bool EglContext::Create(int major, int minor, bool debug, std::string* error) {
  // Calling Create on a live object first tears down its previous context.
  Destroy();
  EGLDisplay display = OpenDisplay();
  if (display == EGL_NO_DISPLAY) {
    SetError(error, "no EGL display could be opened");
    return false;
  }
  if (!eglBindAPI(EGL_OPENGL_API)) {
    SetError(error, "EGL has no desktop OpenGL");
    return false;
  }
  EGLConfig config = nullptr;
  const char* exts = eglQueryString(display, EGL_EXTENSIONS);
  // When config-less contexts are supported, config stays null and is passed as null to
  // eglCreateContext.
  if (!HasExtension(exts, "EGL_KHR_no_config_context")) {
    const EGLint attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLint n = 0;
    if (!eglChooseConfig(display, attribs, &config, 1, &n) || n < 1) {
      SetError(error, "no EGL config for desktop OpenGL");
      return false;
    }
  }
  const EGLint ctxAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, major,
                               EGL_CONTEXT_MINOR_VERSION, minor,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_CONTEXT_OPENGL_DEBUG, debug ? EGL_TRUE : EGL_FALSE,
                               EGL_NONE};
  EGLContext ctx = eglCreateContext(display, config, EGL_NO_CONTEXT, ctxAttribs);
  if (ctx == EGL_NO_CONTEXT) {
    SetError(error, "eglCreateContext failed for OpenGL " + std::to_string(major) + "." +
                        std::to_string(minor) + " core");
    return false;
  }
  // These are stored before MakeCurrent so that the Destroy call below can release and destroy the
  // new context if making it current fails.
  display_ = display;
  context_ = ctx;
  if (!MakeCurrent()) {
    SetError(error, "eglMakeCurrent failed (surfaceless contexts need EGL_KHR_surfaceless_context)");
    Destroy();
    return false;
  }
  // If the loader fails, Create returns false while the context stays created and current.
  return LoadGL(error);
}

bool EglContext::MakeCurrent() {
  if (!context_) return false;
  return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

void EglContext::ReleaseCurrent() {
  // Works from whatever display is current on this thread, not from a member. With nothing current
  // it does nothing.
  EGLDisplay d = eglGetCurrentDisplay();
  if (d != EGL_NO_DISPLAY) eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void EglContext::Destroy() {
  if (!context_) return;
  // Releasing first keeps the context from staying current on this thread while it is destroyed.
  if (eglGetCurrentContext() == context_) ReleaseCurrent();
  eglDestroyContext(display_, context_);
  context_ = nullptr;
  display_ = nullptr;
}

bool EglContext::LoadGL(std::string* error) { return LoadGLEntryPoints(error); }

void* EglContext::CurrentHandle() { return eglGetCurrentContext(); }

}  // namespace fxhost
