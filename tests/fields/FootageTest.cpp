// The motion field over real footage: people walking across a still scene. The keyed copy of
// the clip marks the people in its alpha, which tells where motion belongs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/fields/FieldRig.h"
#include "tools/hostlib/Video.h"

namespace fieldtest {
namespace {

// The keyed clip's frame as the host's input (premultiplied, row 0 at the bottom), and the
// straight alpha separately.
Picture ToInput(const fxhost::RgbaImage& img) {
  Picture p(img.width, img.height);
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const uint8_t* s = img.At(x, img.height - 1 - y);
      const float a = s[3] / 255.f;
      p.at(x, y) = {s[0] / 255.f * a, s[1] / 255.f * a, s[2] / 255.f * a, a};
    }
  }
  return p;
}

class FootageTest : public fxtest::GLTest {};

TEST_F(FootageTest, MotionFieldIsHighOnTheWalkersAndLowOnTheStillBackground) {
  const std::string clip = std::string(FX_SOURCE_DIR) + "/data/walkers-keyed-384x288.mkv";
  fxhost::VideoReader video;
  std::string error;
  ASSERT_TRUE(video.Open(clip, &error)) << error;

  FieldRig rig(384, 288);
  ASSERT_TRUE(rig.Ready());
  // Full frame: the motion field sees the whole picture, as CellMarker does by default. The
  // keyed clip is shown over black here; people still move against a still background.
  rig.SetParam("Scope", kFullFrame);

  double personSum = 0, backgroundSum = 0;
  int personCount = 0, backgroundCount = 0;
  fxhost::RgbaImage frame;
  for (int i = 0; i < 30 && video.Read(&frame, 0, 0, &error); ++i) {
    const Picture input = ToInput(frame);
    rig.SetInput(input);
    ASSERT_EQ(rig.Frame(100.0 + i * 0.1), FF_SUCCESS);  // the clip runs at 10 fps
    if (i < 10) continue;

    const Picture motion = FieldRig::Read(rig.Effect().MotionFieldTexture());
    if (i == 29) DumpField("footage_motion", rig.Effect().MotionFieldTexture(), "rrr");
    // Compare texels inside the key with texels well away from it: a trail may linger a few
    // texels behind a walker, which is motion too. "Near" is the key grown by 12 texels.
    const int w = motion.w, h = motion.h, grow = 12;
    std::vector<uint8_t> key(static_cast<size_t>(w) * h), rows(key.size()), near(key.size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        key[static_cast<size_t>(y) * w + x] = input.AtUV((x + 0.5f) / w, (y + 0.5f) / h).a > 0.05f;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t m = 0;
        for (int d = -grow; d <= grow && !m; ++d) {
          const int xx = x + d;
          if (xx >= 0 && xx < w) m = key[static_cast<size_t>(y) * w + xx];
        }
        rows[static_cast<size_t>(y) * w + x] = m;
      }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t m = 0;
        for (int d = -grow; d <= grow && !m; ++d) {
          const int yy = y + d;
          if (yy >= 0 && yy < h) m = rows[static_cast<size_t>(yy) * w + x];
        }
        near[static_cast<size_t>(y) * w + x] = m;
      }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const float r = motion.at(x, y).r;
        if (input.AtUV((x + 0.5f) / w, (y + 0.5f) / h).a > 0.9f) {
          personSum += r;
          personCount++;
        } else if (!near[static_cast<size_t>(y) * w + x]) {
          backgroundSum += r;
          backgroundCount++;
        }
      }
    }
  }
  ASSERT_GT(personCount, 1000);
  ASSERT_GT(backgroundCount, 100000);
  const double person = personSum / personCount, background = backgroundSum / backgroundCount;
  std::printf("mean motion history: walkers %.3f, background %.4f\n", person, background);
  EXPECT_GT(person, 0.25) << "mean motion history on the walkers";
  EXPECT_LT(background, 0.02) << "mean motion history on the still background";
  EXPECT_GT(person, 20.0 * background);
}

}  // namespace
}  // namespace fieldtest
