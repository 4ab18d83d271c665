// The block classes of the main pass: a block drawn without the inertia taps must not hold a
// pixel whose shift would pass the gate. The fixture is a displacement field that is weak
// everywhere (below the gate) with one strong texel; a CPU model of the wrapper's nine taps
// (linear reads, clamped to the picture) finds the pixels whose shift is not zero, and each of
// their blocks must be class 2 (drawn with the taps). Blocks far from the strong texel must be
// class 1, or the split saves nothing; and beside a body that swings a little, few blocks may
// take the taps without a shifted pixel.
#include <cmath>
#include <vector>

#include "core/MainBlocks.h"
#include "tests/support/GLTest.h"

namespace {

using fxtest::GLTest;
using fxtest::RGBA;
using fxtest::Texture;

struct Field {
  int w, h;
  std::vector<RGBA> texels;
  // Linear read of the displacement (ba) at uv, clamped to the edge, as the shader's texture().
  void Read(float u, float v, float* dx, float* dy) const {
    u = std::fmin(std::fmax(u, 0.f), 1.f);
    v = std::fmin(std::fmax(v, 0.f), 1.f);
    const float x = u * w - 0.5f, y = v * h - 0.5f;
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - x0, fy = y - y0;
    *dx = *dy = 0.f;
    for (int j = 0; j < 2; ++j) {
      for (int i = 0; i < 2; ++i) {
        const int cx = std::min(std::max(x0 + i, 0), w - 1), cy = std::min(std::max(y0 + j, 0), h - 1);
        const float wgt = (i ? fx : 1.f - fx) * (j ? fy : 1.f - fy);
        *dx += wgt * texels[static_cast<size_t>(cy * w + cx)].b;
        *dy += wgt * texels[static_cast<size_t>(cy * w + cx)].a;
      }
    }
  }
  // Length of the wrapper's mean over the nine taps at uv0, for a picture of rw x rh.
  float Shift(float u, float v, float rw, float rh) const {
    float sx = 0.f, sy = 0.f, dx, dy;
    Read(u, v, &dx, &dy);
    sx += 2.f * dx;
    sy += 2.f * dy;
    for (int k = 1; k < 9; ++k) {
      const float a = 2.39996f * k, r = 0.04f * std::sqrt(k / 8.f);
      Read(u + std::cos(a) * r * rh / rw, v + std::sin(a) * r, &dx, &dy);
      sx += dx;
      sy += dy;
    }
    return std::hypot(sx / 10.f, sy / 10.f);
  }
};

TEST_F(GLTest, BlocksWithAShiftAreDrawnWithTheTaps) {
  const struct {
    const char* name;
    int rw, rh;
    int strongX, strongY;
    float weak;  // length of every other texel
    float strong[2];
    int fieldW, fieldH;
    int strongW, strongH;  // texels from strongX, strongY with the strong displacement
  } cases[] = {
      {"strong texel inside", 768, 432, 30, 14, 0.0012f, {0.006f, -0.004f}, 48, 27, 1, 1},
      {"strong texel at the edge", 768, 432, 47, 0, 0.0012f, {0.006f, -0.004f}, 48, 27, 1, 1},
      {"wide picture, partial blocks", 800, 240, 10, 10, 0.0012f, {0.006f, -0.004f}, 48, 27, 1, 1},
      // A body swung a little on a still field, texels of 4 pixels as at 1920 x 1080: beside
      // it fewer than four taps reach it, too few to pass the gate, so the blocks around it
      // take no taps, though they lie within the spiral's reach.
      {"a body on a still field", 1920, 1080, 200, 100, 0.f, {0.0032f, -0.0024f}, 480, 270, 60, 100},
  };
  ffglex::FFGLScreenQuad quad;
  ASSERT_TRUE(quad.Initialise());
  fxmain::MainBlocks blocks;
  ASSERT_TRUE(blocks.Compile());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Field field{c.fieldW, c.fieldH, {}};
    field.texels.assign(static_cast<size_t>(field.w * field.h), RGBA{0.f, 0.f, c.weak, 0.f});
    for (int y = c.strongY; y < c.strongY + c.strongH; ++y)
      for (int x = c.strongX; x < c.strongX + c.strongW; ++x)
        field.texels[static_cast<size_t>(y * field.w + x)] = RGBA{0.f, 0.f, c.strong[0], c.strong[1]};
    Texture tex = Texture::FromPixels(field.w, field.h, field.texels, 0, 0, GL_RGBA16F);

    fxmain::BlockInputs in;
    in.renderW = c.rw;
    in.renderH = c.rh;
    in.resolutionW = static_cast<float>(c.rw);
    in.resolutionH = static_cast<float>(c.rh);
    in.shiftField = tex.id;
    in.fieldW = field.w;
    in.fieldH = field.h;
    in.inertiaOn = true;
    ASSERT_TRUE(blocks.Classify(in, quad));
    const int cols = blocks.Columns(), rows = blocks.Rows();
    const int bp = fxmain::kBlockPixels;
    ASSERT_EQ(cols, (c.rw + bp - 1) / bp);
    ASSERT_EQ(rows, (c.rh + bp - 1) / bp);
    // The class target may be larger than this grid: read it whole, index by its width.
    GLint tw = 0, th = 0;
    glBindTexture(GL_TEXTURE_2D, blocks.ClassTexture());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    glBindTexture(GL_TEXTURE_2D, 0);
    const std::vector<RGBA> cls = fxtest::ReadTexture(blocks.ClassTexture(), tw, th);
    auto classOf = [&](int bx, int by) {
      return static_cast<int>(2.f * cls[static_cast<size_t>(by * tw + bx)].r + 0.5f);
    };

    int shifted = 0, missed = 0;
    std::vector<int> shiftedIn(static_cast<size_t>(cols * rows), 0);
    for (int y = 0; y < c.rh; ++y) {
      for (int x = 0; x < c.rw; ++x) {
        const float s = field.Shift((x + 0.5f) / c.rw, (y + 0.5f) / c.rh, static_cast<float>(c.rw),
                                    static_cast<float>(c.rh));
        if (s <= 0.0015f) continue;
        ++shifted;
        ++shiftedIn[static_cast<size_t>(y / bp * cols + x / bp)];
        if (classOf(x / bp, y / bp) != 2) ++missed;
      }
    }
    EXPECT_GT(shifted, 0) << "the fixture shifts no pixel";
    EXPECT_EQ(missed, 0) << "pixels with a shift in blocks drawn without the taps";
    // Class 2 blocks that hold no shifted pixel pay for the taps in vain.
    int needed = 0, needless = 0;
    for (int by = 0; by < rows; ++by)
      for (int bx = 0; bx < cols; ++bx)
        if (classOf(bx, by) == 2) ++(shiftedIn[static_cast<size_t>(by * cols + bx)] > 0 ? needed : needless);
    if (c.weak == 0.f) {
      EXPECT_LE(3 * needless, needed) << needed << " blocks need the taps";
    }
    int quiet = 0;
    for (int by = 0; by < rows; ++by)
      for (int bx = 0; bx < cols; ++bx) quiet += classOf(bx, by) == 1 ? 1 : 0;  // no quiet flags given
    EXPECT_GT(quiet, cols * rows / 3) << "most blocks are far from the strong texel";
    EXPECT_EQ(fxtest::TakeGLErrors(), "");
  }
  blocks.Release();
  quad.Release();
}

}  // namespace
