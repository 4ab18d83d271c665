// Where a steady frame's time goes, draw by draw: a library preloaded into the command-line host
// (bench/draw-costs.sh) that finishes the GL work before and after every glDrawArrays and
// glDrawArraysInstanced call and charges the time between to the fragment program in use and the
// viewport's size. Process CPU time counts the renderer's threads too, so it is the cost of the
// draw's fragments on a software renderer; wall time is that of the draw alone (the finishing
// keeps draws from overlapping, so a frame's wall time here is more than without the library).
//
// Each program is named by the switches its fragment text defines (its "#define" lines with a
// name and no value but 1, such as a variant's FX_SKIP_TAPS) and its first active uniforms. The
// texts are caught on their way to glShaderSource. The first calls of each program and size
// are left out (llvmpipe makes a program's machine code at its first draw). At exit the table
// goes to standard error; FX_DRAW_COSTS_FRAMES (the frames rendered) turns calls into calls per
// frame, and FX_DRAW_COSTS_TEXTS names a folder for the shader texts (below). Linux only: it interposes the GL entry points by name.
#include <dlfcn.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using GLenum = unsigned int;
using GLint = int;
using GLuint = unsigned int;
using GLsizei = int;
using GLchar = char;

constexpr GLenum kCurrentProgram = 0x8B8D;
constexpr GLenum kPipelineBinding = 0x825A;
constexpr GLenum kFragmentShader = 0x8B30;
constexpr GLenum kViewport = 0x0BA2;
constexpr GLenum kActiveUniforms = 0x8B86;
constexpr int kSkippedCalls = 2;

using DrawArrays = void (*)(GLenum, GLint, GLsizei);
using DrawArraysInstanced = void (*)(GLenum, GLint, GLsizei, GLsizei);
using Finish = void (*)();
using GetIntegerv = void (*)(GLenum, GLint*);
using GetProgramiv = void (*)(GLuint, GLenum, GLint*);
using GetProgramPipelineiv = void (*)(GLuint, GLenum, GLint*);
using GetActiveUniform = void (*)(GLuint, GLuint, GLsizei, GLsizei*, GLint*, GLenum*, GLchar*);
using GetProc = void* (*)(const char*);
using ShaderSource = void (*)(GLuint, GLsizei, const GLchar* const*, const GLint*);
using AttachShader = void (*)(GLuint, GLuint);

struct Entry {
  GLint program = 0;
  GLint w = 0, h = 0;
  GLsizei instances = 0;  // 0: glDrawArrays
  std::string name;
  long calls = 0;    // every call
  long counted = 0;  // calls timed
  double cpuMs = 0.0, wallMs = 0.0;
};

struct State {
  DrawArrays drawArrays = nullptr;
  DrawArraysInstanced drawInstanced = nullptr;
  Finish finish = nullptr;
  GetIntegerv getIntegerv = nullptr;
  GetProc getProc = nullptr;  // eglGetProcAddress, for the entry points GL 1.1 lacks
  ShaderSource shaderSource = nullptr;
  AttachShader attachShader = nullptr;
  std::map<GLuint, std::string> switchesOfShader;   // a shader's "#define NAME 1" lines, as names
  std::map<GLuint, std::string> switchesOfProgram;  // those of the shaders attached to a program
  std::map<GLuint, std::string> textOfShader;       // kept only when the texts are written out
  std::vector<Entry> entries;
  bool reporting = false;
};

State& S() {
  static State s;
  return s;
}

double Ms(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

template <class F>
F Proc(const char* name) {
  State& s = S();
  if (!s.getProc) s.getProc = Next<GetProc>("eglGetProcAddress");
  return s.getProc ? reinterpret_cast<F>(s.getProc(name)) : nullptr;
}

void Report();

void Resolve() {
  State& s = S();
  if (s.finish) return;
  s.drawArrays = Next<DrawArrays>("glDrawArrays");
  s.finish = Next<Finish>("glFinish");
  s.getIntegerv = Next<GetIntegerv>("glGetIntegerv");
  std::atexit(Report);
}

// The fragment program of the draw: the current program, or the fragment stage of the bound
// pipeline.
GLint FragmentProgram() {
  State& s = S();
  GLint program = 0;
  s.getIntegerv(kCurrentProgram, &program);
  if (program != 0) return program;
  GLint pipeline = 0;
  s.getIntegerv(kPipelineBinding, &pipeline);
  static GetProgramPipelineiv pipelineiv = Proc<GetProgramPipelineiv>("glGetProgramPipelineiv");
  if (pipeline != 0 && pipelineiv) pipelineiv(static_cast<GLuint>(pipeline), kFragmentShader, &program);
  return program;
}

// The names of a text's "#define NAME" and "#define NAME 1" lines, space-separated.
std::string SwitchesIn(const std::string& text) {
  std::istringstream lines(text);
  std::string line, out;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string directive, name, value, more;
    words >> directive >> name >> value >> more;
    if (directive != "#define" || name.empty() || !more.empty() || !(value.empty() || value == "1")) continue;
    if (name.find('(') != std::string::npos) continue;
    out += (out.empty() ? "" : " ") + name;
  }
  return out;
}

std::string NameOf(GLint program) {
  static GetProgramiv programiv = Proc<GetProgramiv>("glGetProgramiv");
  static GetActiveUniform activeUniform = Proc<GetActiveUniform>("glGetActiveUniform");
  if (!programiv || !activeUniform || program <= 0) return "?";
  GLint count = 0;
  programiv(static_cast<GLuint>(program), kActiveUniforms, &count);
  const auto switches = S().switchesOfProgram.find(static_cast<GLuint>(program));
  std::string name = switches != S().switchesOfProgram.end() && !switches->second.empty()
                         ? "[" + switches->second + "] "
                         : "";
  const size_t lead = name.size();
  for (GLint u = 0; u < std::min(count, 4); ++u) {
    char text[64] = {};
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    activeUniform(static_cast<GLuint>(program), static_cast<GLuint>(u), sizeof text, &length, &size, &type, text);
    if (name.size() > lead) name += ",";
    name += text;
  }
  return name.empty() ? "-" : name;
}

template <class Call>
void Timed(GLsizei instances, Call call) {
  State& s = S();
  Resolve();
  GLint view[4] = {0, 0, 0, 0};
  s.getIntegerv(kViewport, view);
  const GLint program = FragmentProgram();
  auto it = std::find_if(s.entries.begin(), s.entries.end(), [&](const Entry& e) {
    return e.program == program && e.w == view[2] && e.h == view[3] && e.instances == instances;
  });
  if (it == s.entries.end()) {
    Entry e;
    e.program = program;
    e.w = view[2];
    e.h = view[3];
    e.instances = instances;
    e.name = NameOf(program);
    s.entries.push_back(e);
    it = s.entries.end() - 1;
  }
  s.finish();
  const double c0 = Ms(CLOCK_PROCESS_CPUTIME_ID), w0 = Ms(CLOCK_MONOTONIC);
  call();
  s.finish();
  const double c1 = Ms(CLOCK_PROCESS_CPUTIME_ID), w1 = Ms(CLOCK_MONOTONIC);
  if (++it->calls <= kSkippedCalls) return;
  it->counted++;
  it->cpuMs += c1 - c0;
  it->wallMs += w1 - w0;
}

void Report() {
  State& s = S();
  if (s.reporting) return;
  s.reporting = true;
  const char* framesText = std::getenv("FX_DRAW_COSTS_FRAMES");
  const double frames = framesText ? std::max(1.0, std::atof(framesText)) : 0.0;
  std::fprintf(stderr, "draw costs (process CPU and wall ms per call, after the first %d calls of each row)\n",
               kSkippedCalls);
  std::fprintf(stderr, "%7s %9s %5s %8s %9s %9s %10s  %s\n", "program", "viewport", "inst", "calls/fr", "cpu/call",
               "wall/call", "cpu/frame", "[switches] first uniforms");
  double total = 0.0;
  for (const Entry& e : s.entries) {
    if (e.counted == 0) continue;
    const double cpu = e.cpuMs / static_cast<double>(e.counted), wall = e.wallMs / static_cast<double>(e.counted);
    const double perFrame = frames > 0.0 ? static_cast<double>(e.calls) / frames : 0.0;
    total += cpu * perFrame;
    char view[32];
    std::snprintf(view, sizeof view, "%dx%d", e.w, e.h);
    std::fprintf(stderr, "%7d %9s %5d %8.2f %9.3f %9.3f %10.3f  %s\n", e.program, view, e.instances, perFrame, cpu,
                 wall, cpu * perFrame, e.name.c_str());
  }
  if (frames > 0.0) std::fprintf(stderr, "total cpu per frame: %.3f ms\n", total);
}

void* Wrap(const char* name, void* real);

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  Timed(0, [&] { S().drawArrays(mode, first, count); });
}

static void InstancedWatched(GLenum mode, GLint first, GLsizei count, GLsizei instances) {
  Timed(instances, [&] { S().drawInstanced(mode, first, count, instances); });
}

static void ShaderSourceWatched(GLuint shader, GLsizei count, const GLchar* const* text, const GLint* length) {
  std::string all;
  for (GLsizei i = 0; text && i < count; ++i) {
    if (!text[i]) continue;
    all += length && length[i] >= 0 ? std::string(text[i], static_cast<size_t>(length[i])) : std::string(text[i]);
  }
  S().switchesOfShader[shader] = SwitchesIn(all);
  if (std::getenv("FX_DRAW_COSTS_TEXTS")) S().textOfShader[shader] = all;
  S().shaderSource(shader, count, text, length);
}

static void AttachShaderWatched(GLuint program, GLuint shader) {
  State& s = S();
  const auto switches = s.switchesOfShader.find(shader);
  if (switches != s.switchesOfShader.end() && !switches->second.empty()) {
    std::string& all = s.switchesOfProgram[program];
    all += (all.empty() ? "" : " ") + switches->second;
  }
  // FX_DRAW_COSTS_TEXTS=DIR: every program's shader texts as DIR/program-P-shader-S.glsl, to read
  // what a costly row draws.
  const char* dir = std::getenv("FX_DRAW_COSTS_TEXTS");
  const auto text = s.textOfShader.find(shader);
  if (dir && text != s.textOfShader.end()) {
    const std::string path =
        std::string(dir) + "/program-" + std::to_string(program) + "-shader-" + std::to_string(shader) + ".glsl";
    if (std::FILE* f = std::fopen(path.c_str(), "w")) {
      std::fwrite(text->second.data(), 1, text->second.size(), f);
      std::fclose(f);
    }
  }
  s.attachShader(program, shader);
}

// GLEW and the host find glDrawArraysInstanced through the get-proc-address entry points.
__attribute__((visibility("default"))) void* eglGetProcAddress(const char* name) {
  static GetProc real = Next<GetProc>("eglGetProcAddress");
  return Wrap(name, real ? real(name) : nullptr);
}
__attribute__((visibility("default"))) void* glXGetProcAddressARB(const char* name) {
  static GetProc real = Next<GetProc>("glXGetProcAddressARB");
  return Wrap(name, real ? real(name) : nullptr);
}
__attribute__((visibility("default"))) void* glXGetProcAddress(const char* name) {
  static GetProc real = Next<GetProc>("glXGetProcAddress");
  return Wrap(name, real ? real(name) : nullptr);
}

}  // extern "C"

namespace {

void* Wrap(const char* name, void* real) {
  if (!real) return real;
  State& s = S();
  if (std::strcmp(name, "glDrawArraysInstanced") == 0) {
    s.drawInstanced = reinterpret_cast<DrawArraysInstanced>(real);
    return reinterpret_cast<void*>(&InstancedWatched);
  }
  if (std::strcmp(name, "glShaderSource") == 0) {
    s.shaderSource = reinterpret_cast<ShaderSource>(real);
    return reinterpret_cast<void*>(&ShaderSourceWatched);
  }
  if (std::strcmp(name, "glAttachShader") == 0) {
    s.attachShader = reinterpret_cast<AttachShader>(real);
    return reinterpret_cast<void*>(&AttachShaderWatched);
  }
  return real;
}

}  // namespace
