// Cost of the debris composite at 1920x1080 with every piece alive, against a plain full-screen
// copy of the effect picture, measured in one run with the variants alternating. Prints medians
// and ratios; checks nothing.
//
//   build/bin/fx_debris_composite_bench [ROUNDS] [WIDTHxHEIGHT] [--plain] [STATE.txt...]
//
// --plain also times the plain composite (every piece at every pixel), which takes many seconds
// a frame at this size on the software renderer. visits/px is how many pieces the tiled draw
// shades at an output pixel, on average (what the masks of the tiles' quarters hold, with the
// whole tiles' figure on a line of its own). Each STATE.txt (tests/debris/states/) is a piece
// state saved from a real run; it is timed after the synthetic states.
#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "shaders/Passes.h"
#include "debris/DebrisComposite.h"
#include "debris/DebrisMaterials.h"
#include "host/ScreenQuad.h"
#include "host/Shader.h"
#include "host/Scoped.h"
#include "bench/BenchClock.h"
#include "tests/support/GLTest.h"

namespace {

using fxbench::Median;
using fxbench::ProcessCpuMs;
using fxbench::WallMs;

struct Timing {
  double cpu, wall;
};
Timing TimeIt(const std::function<void()>& draw) {
  glFinish();
  const double c0 = ProcessCpuMs(), w0 = WallMs();
  draw();
  glFinish();
  return {ProcessCpuMs() - c0, WallMs() - w0};
}

// 96 living pieces of a material, most of them around a body in the middle of the picture, a
// third lying low near the floor, at ages and depths spread over their lives.
// With alive false every piece is dead: the composite's fixed cost.
void FillStages(const GLuint stages[4], const fx::DebrisMaterial& m, unsigned seed, bool alive = true) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> U(0.f, 1.f);
  std::vector<float> s[4];
  for (auto& v : s) v.assign(96 * 4, 0.f);
  for (int i = 0; i < 96; ++i) {
    const float x = 0.3f + 0.4f * U(rng);
    const float y = i % 3 == 0 ? 0.03f + 0.05f * U(rng) : 0.15f + 0.75f * U(rng);
    const float size = (m.mSizeMin + (m.mSizeMax - m.mSizeMin) * U(rng)) * std::exp((U(rng) - 0.5f) * 1.9f);
    const float rows[4][4] = {{x, y, (U(rng) - 0.5f) * 0.8f, (U(rng) - 0.5f) * 0.8f},
                              {alive ? 0.05f + 0.95f * U(rng) : 0.f, m.mG, 6.f * U(rng), 0.f},
                              {size, 97.f * U(rng), 0.f, 1.f},
                              {(U(rng) - 0.5f) * 1.2f, 0.f, 3.f * U(rng), 0.f}};
    for (int k = 0; k < 4; ++k) std::copy(rows[k], rows[k] + 4, s[k].begin() + 4 * i);
  }
  for (int k = 0; k < 4; ++k) {
    glBindTexture(GL_TEXTURE_2D, stages[k]);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 96, 1, GL_RGBA, GL_FLOAT, s[k].data());
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

// A saved state: comment lines (#), then "row dt aspect ptime", then 96 lines of 16 floats.
struct SavedState {
  std::string name;
  int row = 0;
  float dt = 1.f / 60.f, aspect = 1.7778f, ptime = 0.f;
  std::vector<float> stages[4];
};
bool LoadState(const std::string& path, SavedState* st) {
  std::ifstream in(path);
  std::string line;
  while (in.peek() == '#' && std::getline(in, line)) {
  }
  if (!(in >> st->row >> st->dt >> st->aspect >> st->ptime) || st->row < 0 || st->row > 9) return false;
  for (auto& v : st->stages) v.assign(96 * 4, 0.f);
  for (int i = 0; i < 96; ++i)
    for (int s = 0; s < 4; ++s)
      for (int k = 0; k < 4; ++k)
        if (!(in >> st->stages[s][4 * i + k])) return false;
  const size_t slash = path.find_last_of('/');
  st->name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  return true;
}

// Pieces shaded per output pixel by the last tiled draw: each tile's mask counted over the
// tile's pixels (the tiles at the right and top edges are cut by the output), or each tile
// quarter's mask over the quarter's pixels (what the pixels walk).
double VisitsPerPixel(const fx::DebrisComposite& composite, int w, int h, bool quarters) {
  const int tp = fx::DebrisTiles::kTilePx / (quarters ? 2 : 1);
  const int tilesX = (fx::DebrisTiles::kTilePx * ((w + fx::DebrisTiles::kTilePx - 1) / fx::DebrisTiles::kTilePx)) / tp;
  const int tilesY = (h + tp - 1) / tp;
  GLint texH = 0;
  glBindTexture(GL_TEXTURE_2D, quarters ? composite.Tiles().QuarterMaskTexture() : composite.Tiles().MaskTexture());
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &texH);
  std::vector<float> masks(static_cast<size_t>(tilesX) * std::max(texH, tilesY) * 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, masks.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  double visits = 0.0;
  for (int ty = 0; ty < tilesY; ++ty)
    for (int tx = 0; tx < tilesX; ++tx) {
      int pieces = 0;
      for (int c = 0; c < 4; ++c)
        pieces += __builtin_popcount(static_cast<unsigned>(masks[(static_cast<size_t>(ty) * tilesX + tx) * 4 + c]));
      visits += static_cast<double>(pieces) * std::max(0, std::min(w, (tx + 1) * tp) - tx * tp) *
                std::max(0, std::min(h, (ty + 1) * tp) - ty * tp);
    }
  return visits / (static_cast<double>(w) * h);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  int w = 1920, h = 1080;
  if (argc > 2) std::sscanf(argv[2], "%dx%d", &w, &h);
  bool plain = false;
  std::vector<SavedState> saved;
  for (int a = 3; a < argc; ++a) {
    if (std::string(argv[a]) == "--plain") {
      plain = true;
      continue;
    }
    SavedState st;
    if (!LoadState(argv[a], &st)) {
      std::fprintf(stderr, "cannot read the state %s\n", argv[a]);
      return 2;
    }
    saved.push_back(st);
  }
  if (!fxtest::EnsureContext()) return 1;

  ffglex::FFGLScreenQuad quad;
  fx::DebrisComposite composite;
  ffglex::FFGLShader copy;
  // What the frame's composite programs cost to compile (all materials, as at GL set-up); with
  // MESA_SHADER_CACHE_DISABLE=true, what a first instance on a new machine pays for them.
  glFinish();
  const double compile0 = ProcessCpuMs(), compileWall0 = WallMs();
  const bool compiled = composite.Compile();
  glFinish();
  std::printf("composite programs compiled in %.0f ms process CPU, %.0f ms wall\n", ProcessCpuMs() - compile0,
              WallMs() - compileWall0);
  if (!quad.Initialise() || !compiled || !composite.CompileReference() ||
      !copy.Compile(fx::kFullscreenVS, fx::kBlitFS)) {
    std::fprintf(stderr, "set-up failed\n");
    return 1;
  }
  // The effect picture: a lit body in the middle of a muted room, opaque.
  std::vector<fxtest::RGBA> px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
      const bool body = std::fabs(u - 0.5f) < 0.12f && v < 0.85f;
      px[y * w + x] = body ? fxtest::RGBA{0.8f * u, 0.6f, 0.4f * v, 1.f} : fxtest::RGBA{0.3f, 0.3f, 0.32f, 1.f};
    }
  fxtest::Texture effect = fxtest::Texture::FromPixels(w, h, px);
  std::vector<fxtest::RGBA> tiles(384 * 256);
  for (size_t i = 0; i < tiles.size(); ++i)
    tiles[i] = fxtest::RGBA{0.2f + 0.6f * ((i * 7) % 384) / 384.f, 0.5f, 0.7f, 1.f};
  fxtest::Texture atlas = fxtest::Texture::FromPixels(384, 256, tiles);
  GLuint stages[4];
  glGenTextures(4, stages);
  for (GLuint t : stages) {
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 96, 1, 0, GL_RGBA, GL_FLOAT, nullptr);
    // Without mipmaps the default minifying filter leaves the texture incomplete, and every
    // fetch from it would read zero: no piece alive.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  fxtest::HostTarget target(w, h);
  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
  glViewport(0, 0, w, h);

  auto drawCopy = [&] {
    ffglex::ScopedShaderBinding program(copy);
    ffglex::Scoped2DTextureBinding src(0, effect.id);
    copy.Set("src", 0);
    quad.Draw();
  };

  std::printf("debris composite at %dx%d, 96 living pieces, median of %d rounds (process CPU ms)\n", w, h,
              rounds);
  std::printf("%-22s %9s %9s %9s %11s %11s %11s\n", "material", "copy_ms", "tiled_ms", "plain_ms", "tiled/copy",
              "plain/tiled", "visits/px");
  const char* names[] = {"Fragment", "Solid", "LeafPaper", "Water", "Viscous",
                         "GasFire",  "Light", "Sparks",    "SandDust", "Digital"};
  // Cases: a material row with synthetic pieces (-1: every piece dead), or a saved state.
  const int synthetic[] = {-1, 9, 5, 0, 7};
  const int cases = 5 + static_cast<int>(saved.size());
  for (int c = 0; c < cases; ++c) {
    const SavedState* st = c < 5 ? nullptr : &saved[c - 5];
    int row = st ? st->row : synthetic[c];
    const bool alive = row >= 0;
    row = std::max(row, 0);
    fx::DebrisCompositeInputs in;
    in.fxTex = effect.id;
    in.fxWidth = w;
    in.fxHeight = h;
    in.atlasTex = atlas.id;
    for (int k = 0; k < 4; ++k) in.stageTex[k] = stages[k];
    in.aspect = static_cast<float>(w) / h;
    in.ptime = st ? st->ptime : 12.3f;
    if (st) in.lastDt = st->dt;
    in.material = &fx::kDebrisMaterials[row];
    if (st) {
      for (int k = 0; k < 4; ++k) {
        glBindTexture(GL_TEXTURE_2D, stages[k]);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 96, 1, GL_RGBA, GL_FLOAT, st->stages[k].data());
      }
      glBindTexture(GL_TEXTURE_2D, 0);
    } else {
      FillStages(stages, fx::kDebrisMaterials[row], 77u + row, alive);
    }
    const std::string label = st ? st->name : (alive ? names[row] : "(no piece)");
    // Warm-up: the driver builds its code for each program on first use.
    TimeIt(drawCopy);
    TimeIt([&] { composite.Draw(quad, in); });
    if (plain) TimeIt([&] { composite.DrawReference(quad, in); });
    std::vector<double> cp, t, p;
    for (int r = 0; r < rounds; ++r) {
      cp.push_back(TimeIt(drawCopy).cpu);
      t.push_back(TimeIt([&] { composite.Draw(quad, in); }).cpu);
      if (plain && r < 3) p.push_back(TimeIt([&] { composite.DrawReference(quad, in); }).cpu);
    }
    const double mc = Median(cp), mt = Median(t), mp = Median(p);
    composite.Draw(quad, in);
    const double visits = VisitsPerPixel(composite, w, h, true);
    if (plain)
      std::printf("%-22s %9.1f %9.1f %9.1f %11.2f %11.1f %11.2f\n", label.c_str(), mc, mt, mp, mt / mc, mp / mt, visits);
    else
      std::printf("%-22s %9.1f %9.1f %9s %11.2f %11s %11.2f\n", label.c_str(), mc, mt, "-", mt / mc, "-", visits);
    std::printf("%-22s pieces shaded per pixel by whole tiles' masks %.2f, by their quarters' %.2f\n", "",
                VisitsPerPixel(composite, w, h, false), visits);
    std::fflush(stdout);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteTextures(4, stages);
  copy.FreeGLResources();
  composite.Release();
  quad.Release();
  return 0;
}
