// CellMarker on real footage: people walking past a fixed camera. Box borders must sit on the
// walkers and leave the still background alone.
//
// Where the people are comes from the clip itself: its per-pixel median over all frames is the
// empty scene, and a pixel that differs from it belongs to someone passing.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "effects/CellMarker.h"
#include "tests/cellmarker/DemoClock.h"
#include "tests/support/GLTest.h"
#include "tools/hostlib/Video.h"

namespace {

using fxtest::RGBA;

constexpr int kW = 192;
constexpr int kH = 144;
constexpr int kFrames = 80;  // the whole clip, 10 frames per second
constexpr int kRendered = 40;
constexpr int kFirstChecked = 8;  // the motion history needs a few frames to build up

float Luma(const uint8_t* p) { return (0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]) / 255.f; }

// The clip at kW x kH, rows from the bottom, opaque.
std::vector<fxhost::RgbaImage> ReadClip(std::string* error) {
  fxhost::QuietFFmpegLog();
  fxhost::VideoReader reader;
  std::vector<fxhost::RgbaImage> frames;
  if (!reader.Open(std::string(FX_SOURCE_DIR) + "/data/walkers-768x576.mp4", error)) return frames;
  fxhost::RgbaImage img;
  while (static_cast<int>(frames.size()) < kFrames && reader.Read(&img, kW, kH, error)) {
    fxhost::RgbaImage flipped;
    flipped.Resize(kW, kH);
    for (int y = 0; y < kH; ++y) std::copy_n(img.Row(kH - 1 - y), kW * 4, flipped.Row(y));
    frames.push_back(std::move(flipped));
  }
  return frames;
}

// Pixels that differ from the empty scene (the median luma of the clip), grown by radius.
std::vector<std::vector<uint8_t>> Walkers(const std::vector<fxhost::RgbaImage>& clip, int radius) {
  std::vector<float> background(static_cast<size_t>(kW) * kH);
  std::vector<float> values(clip.size());
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      for (size_t f = 0; f < clip.size(); ++f) values[f] = Luma(clip[f].At(x, y));
      std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
      background[static_cast<size_t>(y) * kW + x] = values[values.size() / 2];
    }
  }
  std::vector<std::vector<uint8_t>> masks;
  for (const fxhost::RgbaImage& frame : clip) {
    std::vector<uint8_t> grown(static_cast<size_t>(kW) * kH, 0);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        if (std::fabs(Luma(frame.At(x, y)) - background[static_cast<size_t>(y) * kW + x]) < 0.12f) continue;
        for (int yy = std::max(0, y - radius); yy <= std::min(kH - 1, y + radius); ++yy)
          for (int xx = std::max(0, x - radius); xx <= std::min(kW - 1, x + radius); ++xx)
            grown[static_cast<size_t>(yy) * kW + xx] = 1;
      }
    }
    masks.push_back(std::move(grown));
  }
  return masks;
}

bool IsWhite(const RGBA& c) { return c.r >= 0.97f && c.g >= 0.97f && c.b >= 0.97f; }

class CellMarkerFootageTest : public fxtest::GLTest {};

TEST_F(CellMarkerFootageTest, BoxBordersFollowTheWalkers) {
  UseDemoClock();  // a reproducible layout
  std::string error;
  const std::vector<fxhost::RgbaImage> clip = ReadClip(&error);
  ASSERT_EQ(static_cast<int>(clip.size()), kFrames) << error;
  // Boxes reach up to 0.95 cells from the centre of a moving cell (8.6 px at the default cell
  // size), and the motion history trails a walker by a frame or two.
  const std::vector<std::vector<uint8_t>> near = Walkers(clip, 12);

  fxtest::PluginRunner run(std::make_unique<XEMA_CellMarker>());
  ASSERT_TRUE(run.Instantiate(kW, kH));
  // Borders only: no fills or lines, which could be white too.
  ASSERT_TRUE(run.SetParam("Amount", 1.f));
  ASSERT_TRUE(run.SetParam("Fill", 0.f));
  ASSERT_TRUE(run.SetParam("Lines", 0.f));
  fxtest::HostTarget target(kW, kH);
  auto input = fxtest::Texture::FromPixels(kW, kH, std::vector<RGBA>(static_cast<size_t>(kW) * kH));
  std::vector<RGBA> pixels(static_cast<size_t>(kW) * kH);

  long onWalkers = 0, elsewhere = 0;
  int framesWithWalkers = 0, framesWithBoxes = 0;
  for (int f = 0; f < kRendered; ++f) {
    for (size_t i = 0; i < pixels.size(); ++i) {
      const uint8_t* p = &clip[f].pixels[4 * i];
      pixels[i] = {p[0] / 255.f, p[1] / 255.f, p[2] / 255.f, 1.f};
    }
    input.Upload(pixels);
    ASSERT_EQ(run.Frame(input, target, 0.1 * f), FF_SUCCESS);
    ASSERT_EQ(run.LastStateReport(), "");
    if (f < kFirstChecked) continue;

    const std::vector<RGBA> out = target.Read();
    long white = 0, walkerPixels = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      walkerPixels += near[f][i];
      if (!IsWhite(out[i])) continue;
      ++white;
      // On a walker now or in the frame before.
      if (near[f][i] || near[f - 1][i])
        ++onWalkers;
      else
        ++elsewhere;
    }
    if (walkerPixels > 400) {
      ++framesWithWalkers;
      framesWithBoxes += white > 50;
    }
  }
  EXPECT_GT(onWalkers, 5000);
  EXPECT_LT(elsewhere, onWalkers / 50);
  EXPECT_GT(framesWithWalkers, kRendered / 2);
  EXPECT_EQ(framesWithBoxes, framesWithWalkers);
}

}  // namespace
