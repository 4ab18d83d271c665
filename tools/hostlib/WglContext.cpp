/*
 * Builds an OpenGL core-profile context on Windows in a fixed order: a hidden window, a pixel
 * format on that window's device context, a short-lived legacy context used only to fetch
 * wglCreateContextAttribsARB, then the requested context, made current before the GL entry points
 * are loaded. The window, device context and context are kept as untyped handles and cast back to
 * their Win32 types at each use. Create begins with Destroy, and every failure after the window
 * exists calls Destroy again, so a failed Create leaves the object empty. A LoadGL failure is the
 * one exception.
 */
#include "tools/hostlib/WglContext.h"

#include "tools/hostlib/GLLoader.h"

#include <GL/glew.h>
#include <GL/wglew.h>

namespace fxhost {
namespace {

const wchar_t kWindowClass[] = L"ffglhost.gl";

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

std::string LastErrorText(const char* what) { return std::string(what) + " failed (Windows error " + std::to_string(GetLastError()) + ")"; }

// CS_OWNDC gives each window a private device context, so the HDC kept in dc_ stays valid until it
// is released. If a previous Create already registered the class, this still counts as success.
bool RegisterWindowClass() {
  WNDCLASSW wc{};
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kWindowClass;
  return RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

WglContext::~WglContext() { Destroy(); }

bool WglContext::Create(int major, int minor, bool debug, std::string* error) {
  // Calling Create on a live object first frees its old context and window.
  Destroy();
  if (!RegisterWindowClass()) {
    SetError(error, LastErrorText("RegisterClassW"));
    return false;
  }
  // The window is never shown. It exists only to give WGL a device context with a pixel format.
  HWND window = CreateWindowExW(0, kWindowClass, L"ffglhost", WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                0, 0, 64, 64, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window) {
    SetError(error, LastErrorText("CreateWindowExW"));
    return false;
  }
  window_ = window;
  HDC dc = GetDC(window);
  dc_ = dc;
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  pfd.cAlphaBits = 8;
  pfd.cDepthBits = 24;
  pfd.cStencilBits = 8;
  pfd.iLayerType = PFD_MAIN_PLANE;
  // A null device context skips ChoosePixelFormat and takes the error path, because format is then
  // 0.
  const int format = dc ? ChoosePixelFormat(dc, &pfd) : 0;
  if (format == 0 || !SetPixelFormat(dc, format, &pfd)) {
    SetError(error, LastErrorText("choosing an OpenGL pixel format"));
    Destroy();
    return false;
  }

  // wglCreateContextAttribsARB is an extension: it can only be fetched with a context current.
  HGLRC legacy = wglCreateContext(dc);
  if (!legacy || !wglMakeCurrent(dc, legacy)) {
    SetError(error, LastErrorText("making a legacy WGL context"));
    if (legacy) wglDeleteContext(legacy);
    Destroy();
    return false;
  }
  auto createContextAttribs = reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(
      reinterpret_cast<void (*)()>(wglGetProcAddress("wglCreateContextAttribsARB")));
  HGLRC context = nullptr;
  if (createContextAttribs) {
    // The list of attribute pairs ends with a zero. Flags is 0 when debug is off, so a non-debug
    // core context is requested.
    const int attribs[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, major,
                           WGL_CONTEXT_MINOR_VERSION_ARB, minor,
                           WGL_CONTEXT_PROFILE_MASK_ARB, WGL_CONTEXT_CORE_PROFILE_BIT_ARB,
                           WGL_CONTEXT_FLAGS_ARB, debug ? WGL_CONTEXT_DEBUG_BIT_ARB : 0,
                           0};
    context = createContextAttribs(dc, nullptr, attribs);
  }
  // The legacy context is unbound and deleted before either result is checked, so it is freed on
  // every path below.
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(legacy);
  if (!createContextAttribs) {
    SetError(error, "the OpenGL driver has no wglCreateContextAttribsARB (WGL_ARB_create_context)");
    Destroy();
    return false;
  }
  if (!context) {
    SetError(error, LastErrorText(("wglCreateContextAttribsARB for OpenGL " + std::to_string(major) + "." +
                                   std::to_string(minor) + " core").c_str()));
    Destroy();
    return false;
  }
  context_ = context;
  if (!MakeCurrent()) {
    SetError(error, LastErrorText("wglMakeCurrent"));
    Destroy();
    return false;
  }
  // The new context stays current. If loading fails, Create returns false, but context_ is still
  // set and Valid() reports true.
  return LoadGL(error);
}

bool WglContext::MakeCurrent() {
  if (!context_) return false;
  return wglMakeCurrent(static_cast<HDC>(dc_), static_cast<HGLRC>(context_)) == TRUE;
}

void WglContext::ReleaseCurrent() { wglMakeCurrent(nullptr, nullptr); }

void WglContext::Destroy() {
  if (context_) {
    // The binding is cleared only if this context is the one current on the calling thread, so
    // another context's binding is left alone.
    if (wglGetCurrentContext() == static_cast<HGLRC>(context_)) ReleaseCurrent();
    wglDeleteContext(static_cast<HGLRC>(context_));
    context_ = nullptr;
  }
  // The device context is released before the window that owns it is destroyed.
  if (dc_) ReleaseDC(static_cast<HWND>(window_), static_cast<HDC>(dc_));
  dc_ = nullptr;
  if (window_) DestroyWindow(static_cast<HWND>(window_));
  window_ = nullptr;
}

bool WglContext::LoadGL(std::string* error) { return LoadGLEntryPoints(error); }

// Reports whatever context is current on this thread, even one that no WglContext object made.
void* WglContext::CurrentHandle() { return wglGetCurrentContext(); }

}  // namespace fxhost
