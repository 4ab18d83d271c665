// Where a first CellMarker instance spends its cold start: every program it builds, with the
// time of its compile (the GLSL front end, per stage) and link, and the time of its first draws
// (llvmpipe turns a program into machine code at the first draw that uses it), then the same
// draws in the second frame for comparison. A vertex stage shared by several programs is built
// once, as a program of its own (kind "vertex"); draws through a pipeline count for its
// fragment program. Run it with the driver's shader cache off:
//
//   MESA_SHADER_CACHE_DISABLE=true fx_coldstart_bench [WIDTHxHEIGHT] [--programs] [--discard-size WxH]
//
// Last comes the trade of the discard every fragment program opens with (host/Shader.h): the
// programs of the first frame with and without it, first draw and later draws, at the
// --discard-size (960x540 unless given).
//
// The plugin is linked in. The first instance is timed as a whole (instantiate and first frame,
// wall and process CPU time) and released; a second instance is then built with the GL entry
// points watched, which gives the breakdown (with the cache off its programs are built anew).
// Times are thread CPU time of the calling thread, which is where the compiler and llvmpipe's
// code generator run. Prints figures; it passes or fails nothing.
#include <GL/glew.h>
#include <dlfcn.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "core/MainBlocks.h"
#include "effects/CellMarkerShader.h"
#include "host/FFGL.h"
#include "host/ScreenQuad.h"
#include "host/Shader.h"
#include "shaders/Assembly.h"
#include "shaders/Library.h"
#include "bench/BenchClock.h"
#include "tests/support/GLTest.h"

extern "C" FFMixed FF_CALL plugMain(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instanceID);

namespace {

using fxbench::Median;
using fxbench::ProcessCpuMs;
using fxbench::ThreadCpuMs;
using fxbench::WallMs;

struct ProgramRecord {
  int order = 0;
  std::string fs;
  double compileMs = 0.0;  // every stage of the program
  double linkMs = 0.0;
  double drawMs[2] = {0.0, 0.0};  // draw calls in the first and the second frame
  int draws[2] = {0, 0};
};

struct Watch {
  bool on = false;
  int frame = -1;  // -1 outside the timed frames
  std::map<GLuint, std::string> shaderText;
  std::map<GLuint, GLenum> shaderType;
  std::map<GLuint, double> shaderMs;
  std::map<GLuint, std::vector<GLuint>> attached;
  std::map<GLuint, ProgramRecord> programs;
  int next = 0;
  std::string vertexOfFirstMain;
  std::map<GLuint, std::string> vertexByOrder;  // the vertex text of each program, by its order
  std::map<GLuint, std::string> sharedVertex;  // the text of each vertex program linked on its own
};
Watch g;

// Draw-call time goes to the program in use.
void NoteDraw(double ms) {
  if (!g.on || g.frame < 0) return;
  GLint program = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  GLint vertex = 0;
  if (program == 0) {  // drawn through a pipeline: the time goes to its fragment program
    GLint pipeline = 0;
    glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &pipeline);
    if (pipeline != 0) {
      glGetProgramPipelineiv(static_cast<GLuint>(pipeline), GL_FRAGMENT_SHADER, &program);
      glGetProgramPipelineiv(static_cast<GLuint>(pipeline), GL_VERTEX_SHADER, &vertex);
    }
  }
  auto it = g.programs.find(static_cast<GLuint>(program));
  if (it == g.programs.end()) return;
  const auto shared = g.sharedVertex.find(static_cast<GLuint>(vertex));
  if (shared != g.sharedVertex.end()) g.vertexByOrder[static_cast<GLuint>(it->second.order)] = shared->second;
  it->second.drawMs[g.frame] += ms;
  it->second.draws[g.frame]++;
}

PFNGLSHADERSOURCEPROC realShaderSource = nullptr;
PFNGLCOMPILESHADERPROC realCompileShader = nullptr;
PFNGLATTACHSHADERPROC realAttachShader = nullptr;
PFNGLLINKPROGRAMPROC realLinkProgram = nullptr;
PFNGLDRAWARRAYSINSTANCEDPROC realDrawArraysInstanced = nullptr;

void GLAPIENTRY WatchShaderSource(GLuint s, GLsizei n, const GLchar* const* text, const GLint* len) {
  std::string all;
  for (GLsizei i = 0; i < n; ++i) all += len && len[i] >= 0 ? std::string(text[i], static_cast<size_t>(len[i])) : text[i];
  g.shaderText[s] = all;
  realShaderSource(s, n, text, len);
}
void GLAPIENTRY WatchCompileShader(GLuint s) {
  const double t0 = ThreadCpuMs();
  realCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);  // the compile is done by now whatever the driver defers
  GLint type = 0;
  glGetShaderiv(s, GL_SHADER_TYPE, &type);
  g.shaderType[s] = static_cast<GLenum>(type);
  g.shaderMs[s] = ThreadCpuMs() - t0;
}
void GLAPIENTRY WatchAttachShader(GLuint p, GLuint s) {
  g.attached[p].push_back(s);
  realAttachShader(p, s);
}
void GLAPIENTRY WatchLinkProgram(GLuint p) {
  const double t0 = ThreadCpuMs();
  realLinkProgram(p);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  const double ms = ThreadCpuMs() - t0;
  if (!g.on) return;
  ProgramRecord r;
  r.order = g.next++;
  r.linkMs = ms;
  bool hasVertex = false;
  for (GLuint s : g.attached[p]) {
    r.compileMs += g.shaderMs[s];
    if (g.shaderType[s] == GL_FRAGMENT_SHADER) r.fs = g.shaderText[s];
    if (g.shaderType[s] == GL_VERTEX_SHADER) {
      g.vertexByOrder[static_cast<GLuint>(r.order)] = g.shaderText[s];
      hasVertex = true;
    }
  }
  // A separable vertex program shared by fragment programs (host/Shader.h): which one a fragment
  // program is paired with shows at its draws.
  if (hasVertex && r.fs.empty()) g.sharedVertex[p] = g.vertexByOrder[static_cast<GLuint>(r.order)];
  if (g.vertexOfFirstMain.empty() && r.fs.find("fxMainQvo") != std::string::npos) {
    for (GLuint s : g.attached[p])
      if (g.shaderType[s] == GL_VERTEX_SHADER) g.vertexOfFirstMain = g.shaderText[s];
  }
  g.attached.erase(p);
  g.programs[p] = r;
}
void GLAPIENTRY WatchDrawArraysInstanced(GLenum mode, GLint first, GLsizei count, GLsizei instances) {
  const double t0 = ThreadCpuMs();
  realDrawArraysInstanced(mode, first, count, instances);
  NoteDraw(ThreadCpuMs() - t0);
}

template <class F>
void Hook(F& entry, F& real, F watching) {
  if (entry == watching) return;
  real = entry;
  entry = watching;
}
void HookAll() {
  Hook(__glewShaderSource, realShaderSource, &WatchShaderSource);
  Hook(__glewCompileShader, realCompileShader, &WatchCompileShader);
  Hook(__glewAttachShader, realAttachShader, &WatchAttachShader);
  Hook(__glewLinkProgram, realLinkProgram, &WatchLinkProgram);
  Hook(__glewDrawArraysInstanced, realDrawArraysInstanced, &WatchDrawArraysInstanced);
}

FFMixed Value(FFUInt32 v) { return FFMixedValue(v); }
FFMixed Pointer(const void* p) { return FFMixedPointer(p); }

// What a program is, from its fragment text and its place in the order of building.
std::string KindOf(const ProgramRecord& r, bool afterMain) {
  if (r.fs.empty()) return "vertex";
  if (r.fs.find("fxMainQvo") != std::string::npos) return "main";
  if (r.fs.find("fxUnusedMainQvo") != std::string::npos || r.fs.find("cellTable") != std::string::npos)
    return "cells";
  if (r.fs.find("tileMax") != std::string::npos || r.fs.find("shiftField") != std::string::npos) return "blocks";
  return afterMain ? "debris" : "fields";
}

// Kinds in the order of building: the plugin layer's main program comes first, then the field
// passes, the main variants, the block classes, the debris and the cell table. A fragment program
// that is none of the named kinds is a field pass before the main variants, debris after them.
struct Kinds {
  bool seenFields = false, afterMain = false;
  std::string Next(const ProgramRecord& r) {
    const std::string kind = KindOf(r, afterMain);
    if (kind == "fields") seenFields = true;
    if (kind == "main" && seenFields) afterMain = true;
    return kind;
  }
};

std::string Describe(const std::string& fs) {
  std::string out;
  if (fs.find("fxMainQvo") != std::string::npos) {
    for (const char* d : {"FX_SKIP_LOOK3D", "FX_SKIP_VOL3D", "FX_SKIP_TAPS", "FX_QUIET_BLOCK"}) {
      if (fs.find(std::string("#define ") + d) != std::string::npos) out += std::string(out.empty() ? "" : "+") + (d + 3);
    }
    return out.empty() ? "full" : out;
  }
  size_t at = 0;
  for (int n = 0; n < 2; ++n) {
    at = fs.find("uniform ", at);
    if (at == std::string::npos) break;
    const size_t nameAt = fs.find(' ', at + 8);
    const size_t end = fs.find_first_of(";[", nameAt);
    if (nameAt == std::string::npos || end == std::string::npos) break;
    out += (out.empty() ? "" : ",") + fs.substr(nameAt + 1, end - nameAt - 1);
    at = end;
  }
  return out.empty() ? "-" : out;
}

// Compiles and links a program from the two texts as they are (no cache, no added lines); the
// shader objects go with the program. `linked` says whether the link succeeded.
GLuint LinkAsIs(const std::string& vs, const std::string& fs, bool* linked) {
  GLuint v = glCreateShader(GL_VERTEX_SHADER), f = glCreateShader(GL_FRAGMENT_SHADER);
  const char* vt = vs.c_str();
  const char* ft = fs.c_str();
  glShaderSource(v, 1, &vt, nullptr);
  glShaderSource(f, 1, &ft, nullptr);
  glCompileShader(v);
  glCompileShader(f);
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (linked) *linked = ok != 0;
  return p;
}

// Compile and link of one program, thread CPU ms; 0 when it fails.
double BuildMs(const std::string& vs, const std::string& fs) {
  const double t0 = ThreadCpuMs();
  bool ok = false;
  const GLuint p = LinkAsIs(vs, fs, &ok);
  const double ms = ThreadCpuMs() - t0;
  glDeleteProgram(p);
  return ok ? ms : 0.0;
}

// Both sides of the cut for the main program: the text with every function of the library and
// the effect against the text with only those it reaches, built alternately.
void CompareLibraryCut(const std::vector<ProgramRecord>& records, const std::string& vs) {
  const ProgramRecord* full = nullptr;
  for (const ProgramRecord& r : records) {
    if (r.fs.find("fxMainQvo") != std::string::npos) {
      full = &r;
      break;
    }
  }
  if (!full) return;
  const size_t at = full->fs.find("\n// ---- safe math ----");
  if (at == std::string::npos) return;
  const std::string effect = fxshaders::ReplaceAll(
      fxshaders::ReplaceFirst(fx::kCellMarkerShader, "void main()", "void fxMainQvo()"), "i_uv", "fxUV");
  const std::string prefix = full->fs.substr(0, at);
  const std::string whole = prefix + fxshaders::kSafeMath +
                            fxshaders::RewriteSafeMath(fxshaders::kCommonLibrary + effect + fxshaders::kMainWrapper);
  const std::string cut =
      prefix + fxshaders::WithLibrary(fxshaders::LibraryFor(effect, fxshaders::kMainWrapper) + fxshaders::kMainWrapper);
  std::vector<double> a, b;
  for (int i = 0; i < 7; ++i) {
    a.push_back(BuildMs(vs, whole));
    b.push_back(BuildMs(vs, cut));
  }
  std::printf("\nmain program, every function against the reachable ones (compile + link, thread CPU, median of 7 "
              "alternating):\n  whole %zu bytes %.1f ms, cut %zu bytes %.1f ms, ratio %.2f%s\n",
              whole.size(), Median(a), cut.size(), Median(b), Median(a) > 0 ? Median(b) / Median(a) : 0.0,
              cut == full->fs ? "" : " (the cut text differs from the plugin's)");
}

// What a program's vertex stage adds to its first draw: small programs alike but for a constant,
// each with its own vertex shader (as the passes whose vertex stage has uniforms have), against
// the same fragment programs in pipelines that share one separable vertex program (as the passes
// with the fullscreen vertex stage have). The draw call alone, thread CPU.
void CompareSharedVertexStage() {
  static const char* const kVS =
      "#version 410 core\nout gl_PerVertex { vec4 gl_Position; };\nout vec2 uv;\n"
      "void main() { vec2 p = vec2((gl_VertexID & 1) * 4 - 1, (gl_VertexID >> 1) * 4 - 1);\n"
      "  uv = p * 0.5 + 0.5; gl_Position = vec4(p, 0.0, 1.0); }\n";
  auto fragment = [](int i) {
    return "#version 410 core\nin vec2 uv;\nout vec4 fragColor;\nuniform sampler2D t;\n"
           "void main() { fragColor = texture(t, uv) * " + std::to_string(0.01 * (i + 1)) + " + vec4(uv, 0.0, 1.0); }\n";
  };
  auto compile = [](GLenum type, const std::string& text) {
    GLuint s = glCreateShader(type);
    const char* c = text.c_str();
    glShaderSource(s, 1, &c, nullptr);
    glCompileShader(s);
    return s;
  };
  fxtest::HostTarget target(64, 64);
  std::vector<fxtest::RGBA> px(64 * 64, fxtest::RGBA{0.5f, 0.25f, 0.75f, 1.f});
  fxtest::Texture source = fxtest::Texture::FromPixels(64, 64, px);
  GLuint vao = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
  glViewport(0, 0, 64, 64);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, source.id);
  const GLuint sharedVertex = glCreateShaderProgramv(GL_VERTEX_SHADER, 1, &kVS);
  std::vector<double> own, shared;
  for (int i = 0; i < 9; ++i) {
    GLuint v = compile(GL_VERTEX_SHADER, kVS), f = compile(GL_FRAGMENT_SHADER, fragment(i));
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    glUseProgram(p);
    double t0 = ThreadCpuMs();
    glDrawArrays(GL_TRIANGLES, 0, 3);
    own.push_back(ThreadCpuMs() - t0);
    glFinish();
    glUseProgram(0);
    glDeleteProgram(p);
    glDeleteShader(v);
    glDeleteShader(f);

    const std::string text = fragment(100 + i);
    const char* c = text.c_str();
    GLuint fp = glCreateShaderProgramv(GL_FRAGMENT_SHADER, 1, &c);
    GLuint pipe = 0;
    glGenProgramPipelines(1, &pipe);
    glUseProgramStages(pipe, GL_VERTEX_SHADER_BIT, sharedVertex);
    glUseProgramStages(pipe, GL_FRAGMENT_SHADER_BIT, fp);
    glBindProgramPipeline(pipe);
    t0 = ThreadCpuMs();
    glDrawArrays(GL_TRIANGLES, 0, 3);
    shared.push_back(ThreadCpuMs() - t0);
    glFinish();
    glBindProgramPipeline(0);
    glDeleteProgramPipelines(1, &pipe);
    glDeleteProgram(fp);
  }
  glDeleteProgram(sharedVertex);
  glBindVertexArray(0);
  glDeleteVertexArrays(1, &vao);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  std::printf("\nfirst draw of a small program (thread CPU, median of 9): own vertex shader %.1f ms, "
              "vertex program shared through a pipeline %.1f ms%s\n",
              Median(own), Median(shared), glGetError() == GL_NO_ERROR ? "" : " (GL error)");
}

// Both sides of the discard every fragment program opens with (ffglex::WithDiscardPath): the
// drawn programs of the first frame as the plugin built them, and again without the line, each
// built anew and drawn at the given size, alternately. The first draw holds llvmpipe's code
// generation (thread CPU); the median of the next draws, process CPU (llvmpipe shades on threads
// of its own), is what the line costs a frame.
void CompareDiscardPath(const std::vector<ProgramRecord>& records, const std::map<GLuint, std::string>& vertexOf,
                        int w, int h) {
  const std::string guard = ffglex::kDiscardPathLine;
  fxtest::HostTarget target(w, h, GL_RGBA16F);
  ffglex::FFGLScreenQuad quad;
  if (!quad.Initialise()) return;
  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
  glViewport(0, 0, w, h);
  std::printf("\nthe never-taken discard, programs drawn in the first frame, built anew and drawn at %dx%d "
              "(ms, median of 3 alternating; first draw thread CPU, later draws process CPU):\n%-7s %-32s %10s %10s %10s %10s\n",
              w, h, "kind", "program", "first_with", "first_none", "draw_with", "draw_none");
  double sum[4] = {0, 0, 0, 0};
  Kinds classify;
  for (const ProgramRecord& r : records) {
    const std::string kind = classify.Next(r);
    const auto vs = vertexOf.find(static_cast<GLuint>(r.order));
    if (r.draws[0] == 0 || vs == vertexOf.end()) continue;
    const size_t at = r.fs.find(guard);
    if (at == std::string::npos) continue;
    const std::string without = std::string(r.fs).erase(at, guard.size());
    std::vector<double> first[2], steady[2];
    for (int round = 0; round < 3; ++round) {
      for (int side = 0; side < 2; ++side) {
        const std::string fs = (side == 0 ? r.fs : without) + "\n// round " + std::to_string(round) + "\n";
        const GLuint p = LinkAsIs(vs->second, fs, nullptr);
        glUseProgram(p);
        // The main variants' block vertex stage: one block over the whole target.
        glUniform1i(glGetUniformLocation(p, "fxBlockColumns"), 1);
        glUniform1i(glGetUniformLocation(p, "fxBlockWant"), -1);
        glUniform2f(glGetUniformLocation(p, "fxBlockUV"), 1.f, 1.f);
        std::vector<double> draws;
        for (int d = 0; d < 4; ++d) {
          const double t0 = d == 0 ? ThreadCpuMs() : ProcessCpuMs();
          quad.Draw();
          glFinish();
          draws.push_back((d == 0 ? ThreadCpuMs() : ProcessCpuMs()) - t0);
        }
        glUseProgram(0);
        glDeleteProgram(p);
        first[side].push_back(draws[0]);
        steady[side].push_back(Median({draws[1], draws[2], draws[3]}));
      }
    }
    const double m[4] = {Median(first[0]), Median(first[1]), Median(steady[0]), Median(steady[1])};
    for (int i = 0; i < 4; ++i) sum[i] += m[i];
    std::printf("%-7s %-32.32s %10.1f %10.1f %10.2f %10.2f\n", kind.c_str(), Describe(r.fs).c_str(), m[0], m[1], m[2],
                m[3]);
  }
  std::printf("%-7s %-32s %10.1f %10.1f %10.2f %10.2f%s\n", "all", "", sum[0], sum[1], sum[2], sum[3],
              glGetError() == GL_NO_ERROR ? "" : " (GL error)");
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  quad.Release();
}

}  // namespace

// glDrawArrays is a GL 1.1 entry point that the library exports directly: this definition
// stands in for it in the whole program (the plugin code is linked in) and forwards.
extern "C" void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  using Fn = void (*)(GLenum, GLint, GLsizei);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "glDrawArrays"));
  const double t0 = ThreadCpuMs();
  real(mode, first, count);
  NoteDraw(ThreadCpuMs() - t0);
}

int main(int argc, char** argv) {
  int w = 320, h = 180;
  int discardW = 960, discardH = 540;
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--programs") == 0) list = true;
    else if (std::strcmp(argv[i], "--discard-size") == 0 && i + 1 < argc &&
             std::sscanf(argv[i + 1], "%dx%d", &discardW, &discardH) == 2 && discardW > 0 && discardH > 0)
      ++i;
    else if (std::sscanf(argv[i], "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) {
      std::fprintf(stderr, "usage: fx_coldstart_bench [WIDTHxHEIGHT] [--programs] [--discard-size WxH]\n");
      return 2;
    }
  }
  if (!std::getenv("MESA_SHADER_CACHE_DISABLE"))
    std::fprintf(stderr, "note: MESA_SHADER_CACHE_DISABLE is not set; programs the driver has seen build fast\n");
  if (!fxtest::EnsureContext()) {
    std::fprintf(stderr, "no OpenGL context\n");
    return 1;
  }
  if (plugMain(FF_INITIALISE_V2, Value(0), nullptr).UIntValue != FF_SUCCESS) return 1;

  std::vector<fxtest::RGBA> px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[static_cast<size_t>(y) * w + x] = {x / float(w), y / float(h), ((x / 8 + y / 8) & 1) ? 0.9f : 0.1f,
                                            (x > w / 3 && x < 2 * w / 3) ? 1.f : 0.f};
  fxtest::Texture input = fxtest::Texture::FromPixels(w, h, px);
  fxtest::HostTarget target(w, h);
  FFGLViewportStruct vp{0, 0, static_cast<uint32_t>(w), static_cast<uint32_t>(h)};

  double hostMs = 0.0;
  auto frame = [&](FFInstanceID id) {
    hostMs += 1000.0 / 30.0;
    plugMain(FF_SET_TIME, Pointer(&hostMs), id);
    FFGLTextureStruct tex{static_cast<FFUInt32>(w), static_cast<FFUInt32>(h), static_cast<FFUInt32>(w),
                          static_cast<FFUInt32>(h), input.id};
    FFGLTextureStruct* inputs[1] = {&tex};
    ProcessOpenGLStruct call{1, inputs, target.fbo};
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glViewport(0, 0, w, h);
    const bool ok = plugMain(FF_PROCESS_OPENGL, Pointer(&call), id).UIntValue == FF_SUCCESS;
    glFinish();
    return ok;
  };
  struct Span {
    double wall, cpu;
  };
  auto timed = [&](auto&& fn) {
    glFinish();
    const double w0 = WallMs(), c0 = ProcessCpuMs();
    fn();
    glFinish();
    return Span{WallMs() - w0, ProcessCpuMs() - c0};
  };

  // The cold start as a host sees it.
  FFInstanceID first = nullptr;
  const Span inst = timed([&] {
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    first = plugMain(FF_INSTANTIATE_GL, Pointer(&vp), nullptr).PointerValue;
  });
  if (!first) {
    std::fprintf(stderr, "no instance\n");
    return 1;
  }
  const Span f1 = timed([&] { frame(first); });
  const Span f2 = timed([&] { frame(first); });
  plugMain(FF_DEINSTANTIATE_GL, Value(0), first);
  std::printf("cold start %dx%d: instantiate %.1f ms (cpu %.1f), first frame %.1f ms (cpu %.1f), "
              "total %.1f ms (cpu %.1f); second frame %.1f ms (cpu %.1f)\n",
              w, h, inst.wall, inst.cpu, f1.wall, f1.cpu, inst.wall + f1.wall, inst.cpu + f1.cpu, f2.wall, f2.cpu);

  // The breakdown, on a second instance built with the entry points watched.
  HookAll();
  g.on = true;
  FFInstanceID second = nullptr;
  const Span inst2 = timed([&] {
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    second = plugMain(FF_INSTANTIATE_GL, Pointer(&vp), nullptr).PointerValue;
  });
  if (!second) return 1;
  g.frame = 0;
  const Span f21 = timed([&] { frame(second); });
  g.frame = 1;
  frame(second);
  g.frame = -1;
  plugMain(FF_DEINSTANTIATE_GL, Value(0), second);
  std::printf("second instance after the first was released: instantiate %.1f ms (cpu %.1f), first frame %.1f ms "
              "(cpu %.1f)\n",
              inst2.wall, inst2.cpu, f21.wall, f21.cpu);

  std::vector<ProgramRecord> records;
  for (const auto& e : g.programs) records.push_back(e.second);
  std::sort(records.begin(), records.end(), [](const ProgramRecord& a, const ProgramRecord& b) { return a.order < b.order; });
  struct Sum {
    int programs = 0, drawn = 0;
    double bytes = 0, compile = 0, link = 0, draw1 = 0, draw2 = 0;
  };
  std::map<std::string, Sum> sums;
  std::vector<std::string> kinds;
  Kinds classify;
  // reach_bytes: the fragment text cut to the functions main() reaches (fxshaders::LibraryFor).
  if (list)
    std::printf("\n%-3s %-7s %-32s %8s %11s %10s %8s %12s %12s\n", "#", "kind", "program", "fs_bytes", "reach_bytes",
                "compile_ms", "link_ms", "frame1_draw", "frame2_draw");
  for (const ProgramRecord& r : records) {
    const std::string kind = classify.Next(r);
    if (!sums.count(kind)) kinds.push_back(kind);
    Sum& s = sums[kind];
    s.programs++;
    s.drawn += r.draws[0] > 0 ? 1 : 0;
    s.bytes += static_cast<double>(r.fs.size());
    s.compile += r.compileMs;
    s.link += r.linkMs;
    s.draw1 += r.drawMs[0];
    s.draw2 += r.drawMs[1];
    if (list)
      std::printf("%-3d %-7s %-32.32s %8zu %11zu %10.1f %8.1f %7.1f (%2d) %7.1f (%2d)\n", r.order, kind.c_str(),
                  Describe(r.fs).c_str(), r.fs.size(), fxshaders::LibraryFor(r.fs, "main").size(), r.compileMs,
                  r.linkMs, r.drawMs[0], r.draws[0], r.drawMs[1], r.draws[1]);
  }
  std::printf("\nthread CPU ms by kind (second instance; first-frame draws hold the code generation):\n");
  std::printf("%-7s %8s %6s %10s %10s %8s %12s %12s\n", "kind", "programs", "drawn", "fs_kbytes", "compile", "link",
              "frame1_draw", "frame2_draw");
  Sum total;
  for (const std::string& k : kinds) {
    const Sum& s = sums[k];
    std::printf("%-7s %8d %6d %10.1f %10.1f %8.1f %12.1f %12.1f\n", k.c_str(), s.programs, s.drawn, s.bytes / 1024.0,
                s.compile, s.link, s.draw1, s.draw2);
    total.programs += s.programs;
    total.drawn += s.drawn;
    total.bytes += s.bytes;
    total.compile += s.compile;
    total.link += s.link;
    total.draw1 += s.draw1;
    total.draw2 += s.draw2;
  }
  std::printf("%-7s %8d %6d %10.1f %10.1f %8.1f %12.1f %12.1f\n", "all", total.programs, total.drawn,
              total.bytes / 1024.0, total.compile, total.link, total.draw1, total.draw2);
  g.on = false;
  // The main variants share the blocks' vertex stage, which no main program carries itself.
  CompareLibraryCut(records, g.vertexOfFirstMain.empty() ? std::string(fxmain::kBlockVS) : g.vertexOfFirstMain);
  CompareSharedVertexStage();
  CompareDiscardPath(records, g.vertexByOrder, discardW, discardH);
  return 0;
}
