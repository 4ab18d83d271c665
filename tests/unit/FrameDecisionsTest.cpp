// The per-frame size decisions: render scale, render size and analysis-field height.
#include <gtest/gtest.h>

#include <string>

#include "core/FXBase.h"

namespace {

enum RenderScale { kAuto = 0, kFull = 1, k75 = 2, k50 = 3 };

TEST(FrameDecisions, RenderScaleAndSize) {
  struct Case {
    int w, h;
    float param;
    bool present;
    float scale;
    int rw, rh;
  };
  const Case cases[] = {
      // The automatic rule leaves everything up to about 9.8 million pixels alone.
      {1920, 1080, kAuto, true, 1.f, 1920, 1080},
      {3840, 2160, kAuto, true, 1.f, 3840, 2160},
      {4096, 2160, kAuto, true, 1.f, 4096, 2160},  // factor 0.968 is not below 0.92
      {4100, 2390, kAuto, true, 1.f, 4100, 2390},  // factor 0.9200, just not below
      {4300, 2300, kAuto, true, 0.9157f, 3938, 2106},
      {5120, 2880, kAuto, true, 0.75f, 3840, 2160},
      {7680, 4320, kAuto, true, 0.5f, 3840, 2160},
      // Forced sizes win over the rule, both ways.
      {5120, 2880, kFull, true, 1.f, 5120, 2880},
      {1920, 1080, k75, true, 0.75f, 1440, 810},
      {1920, 1080, k50, true, 0.5f, 960, 540},
      {20, 20, k50, true, 0.5f, 16, 16},  // never below 16
      {1001, 999, k50, true, 0.5f, 501, 500},  // halves go away from zero
      {640, 480, 2.4f, true, 0.75f, 480, 360},  // nearest entry
      // Without the parameter (or with a value no entry has) the automatic rule applies.
      {5120, 2880, k50, false, 0.75f, 3840, 2160},
      {640, 480, 9.f, true, 1.f, 640, 480},
      {0, 0, kAuto, true, 1.f, 16, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " param " + std::to_string(c.param) +
                 (c.present ? "" : " (absent)"));
    const float scale = FXBase::RenderScaleFor(c.param, c.present, c.w, c.h);
    EXPECT_NEAR(scale, c.scale, 1e-4);
    int rw = 0, rh = 0;
    FXBase::RenderSizeFor(c.w, c.h, scale, &rw, &rh);
    EXPECT_EQ(rw, c.rw);
    EXPECT_EQ(rh, c.rh);
  }
}

TEST(FrameDecisions, FieldHeightFollowsTheAspect) {
  struct Case {
    int w, h, fieldH;
  };
  const Case cases[] = {
      {1920, 1080, 270}, {500, 500, 480},  {1600, 100, 30},  {10000, 100, 16},
      {1080, 1920, 853}, {640, 480, 360},  {0, 0, 480},      {1000, 0, 16},
      // Taller than 1:4: bounded, so that the fields stay makeable and cheap.
      {480, 1920, 1920}, {8, 1024, 1920},  {32, 1080, 1920}, {1, 16384, 1920},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FXBase::FieldHeightFor(c.w, c.h), c.fieldH) << c.w << "x" << c.h;
  }
}

TEST(FrameDecisions, FieldWidthShrinksOnlyPastTheRowBound) {
  struct Case {
    int w, h, fieldW;
  };
  const Case cases[] = {
      // Up to 1:4 the field is 480 wide, whatever the size.
      {1920, 1080, 480}, {1080, 1920, 480}, {16, 16, 480}, {10000, 100, 480}, {480, 1920, 480},
      {0, 0, 480}, {1000, 0, 480}, {0, 1000, 16},
      // Taller: the 1920 rows keep the output's aspect, at least 16 columns.
      {479, 1920, 479}, {32, 1080, 57}, {64, 1080, 114}, {8, 1024, 16}, {1, 16384, 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FXBase::FieldWidthFor(c.w, c.h), c.fieldW) << c.w << "x" << c.h;
    // A 1920x1080 output's field has 129600 texels; no aspect costs more than 480x1920.
    EXPECT_LE(FXBase::FieldWidthFor(c.w, c.h) * FXBase::FieldHeightFor(c.w, c.h), 480 * 1920);
  }
}

}  // namespace
