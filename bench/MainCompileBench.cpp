// What each main program variant of CellMarker costs to compile, against the pass-through
// plugin's program, measured on raw GL (not through the program cache): compile, link and a first
// draw of a 16 x 16 quad (the software renderer builds its code at the first draw). Run it with
// MESA_SHADER_CACHE_DISABLE=true for a cold start; the driver otherwise answers known texts from
// its cache. Each text is compiled ROUNDS times with a different comment line in front, so the
// in-memory cache cannot answer either; prints medians.
//
//   MESA_SHADER_CACHE_DISABLE=true build/bin/fx_main_compile_bench [ROUNDS]
#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/MainBlocks.h"
#include "core/MainVariants.h"
#include "effects/CellMarker.h"
#include "bench/BenchClock.h"
#include "tests/support/GLTest.h"

namespace {

using fxbench::Median;
using fxbench::WallMs;

// Compile, link and one draw; ms, or -1 on a failure.
double CompileMs(const std::string& vs, const std::string& fs, GLuint vao, GLuint fbo) {
  glFinish();
  const double t0 = WallMs();
  auto shader = [](GLenum type, const std::string& text) {
    const GLuint s = glCreateShader(type);
    const char* p = text.c_str();
    glShaderSource(s, 1, &p, nullptr);
    glCompileShader(s);
    return s;
  };
  const GLuint v = shader(GL_VERTEX_SHADER, vs), f = shader(GL_FRAGMENT_SHADER, fs);
  const GLuint prog = glCreateProgram();
  glAttachShader(prog, v);
  glAttachShader(prog, f);
  glLinkProgram(prog);
  GLint ok = 0;
  glGetProgramiv(prog, GL_LINK_STATUS, &ok);
  if (ok) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, 16, 16);
    glUseProgram(prog);
    glUniform1i(glGetUniformLocation(prog, "fxBlockColumns"), 1);
    glUniform1i(glGetUniformLocation(prog, "fxBlockWant"), -1);
    glBindVertexArray(vao);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, 1);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  glFinish();
  const double ms = WallMs() - t0;
  glDeleteProgram(prog);
  glDeleteShader(v);
  glDeleteShader(f);
  return ok ? ms : -1.0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  if (!fxtest::EnsureContext()) return 1;
  GLuint vao = 0, fbo = 0, tex = 0;
  glGenVertexArrays(1, &vao);
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);

  XEMA_CellMarker effect;  // no GL: only its texts
  const std::string vs = fxmain::kBlockVS;
  const std::string passThroughFS =
      "#version 410 core\nuniform sampler2D inputTexture;\nin vec2 i_uv;\nout vec4 fragColor;\n"
      "void main()\n{\n    fragColor = texture(inputTexture, i_uv);\n}\n";
  struct Case {
    std::string name, text;
  };
  std::vector<Case> cases = {{"pass-through", passThroughFS}};
  for (unsigned skip = 0; skip < fxmain::kVariantCount; ++skip) {
    // The variants CellMarker compiles (core/MainVariants.cpp: no quiet variant with the taps).
    if ((skip & fxmain::kQuiet) && !(skip & fxmain::kNoTaps)) continue;
    std::string name = "main";
    if (skip & fxmain::kNoLook3D) name += " -look3D";
    if (skip & fxmain::kNoVol3D) name += " -vol3D";
    if (skip & fxmain::kNoTaps) name += " -taps";
    if (skip & fxmain::kQuiet) name += " quiet";
    cases.push_back({name, effect.BuildFragmentText(fxmain::VariantCode(effect.GetFragmentShaderCode(), skip))});
  }
  std::printf("program compile, link and first draw, median of %d (wall ms)%s\n", rounds,
              std::getenv("MESA_SHADER_CACHE_DISABLE") ? "" : "  [driver cache on: set MESA_SHADER_CACHE_DISABLE=true]");
  std::printf("%-32s %9s %12s\n", "program", "ms", "x pass-thru");
  double base = 0.0, total = 0.0;
  for (size_t c = 0; c < cases.size(); ++c) {
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
      const std::string salt = "// round " + std::to_string(r) + " " + std::to_string(WallMs()) + "\n";
      // The comment goes after the version line.
      std::string text = cases[c].text;
      const size_t eol = text.find('\n');
      text.insert(eol == std::string::npos ? 0 : eol + 1, salt);
      ms.push_back(CompileMs(vs, text, vao, fbo));
    }
    const double m = Median(ms);
    if (c == 0) base = m;
    else total += m;
    std::printf("%-32s %9.1f %12.1f\n", cases[c].name.c_str(), m, base > 0 ? m / base : 0.0);
    std::fflush(stdout);
  }
  std::printf("%-32s %9.1f %12.1f\n", "all main variants", total, base > 0 ? total / base : 0.0);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &tex);
  glDeleteVertexArrays(1, &vao);
  return 0;
}
