// The mask pass also writes the motion pass's luma. After the host changes the aspect (a new
// field set: new raw mask target, new motion pair), both fields must come from this frame's
// input in the new size: the mask pass's second target follows the field set.
#include <gtest/gtest.h>

#include "tests/fields/FieldRig.h"

namespace fieldtest {
namespace {

using FrameLuma = fxtest::GLTest;

TEST_F(FrameLuma, MaskAndMotionFollowANewFieldSize) {
  FieldRig rig(480, 48);
  ASSERT_TRUE(rig.Ready());
  rig.SetParam("Scope", static_cast<float>(kPerson));
  rig.SetParam("Edge_Smooth", 0.f);
  rig.SetInput(Picture(64, 32, Grey(0.2f)));
  rig.Frames(3);
  const struct {
    int w, h;
    float luma, alpha;
  } steps[] = {{960, 80, 0.6f, 1.f}, {480, 48, 0.4f, 0.5f}, {200, 150, 0.8f, 1.f}};
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
    rig.Resize(s.w, s.h);
    rig.SetInput(Picture(64, 32, Grey(s.luma, s.alpha)));
    rig.Frames(1);
    const Picture mask = FieldRig::Read(rig.Effect().MaskFieldTexture());
    const Picture motion = FieldRig::Read(rig.Effect().MotionFieldTexture());
    ASSERT_EQ(mask.w, 480);
    ASSERT_EQ(motion.h, mask.h);
    for (const float u : {0.f, 0.5f, 0.999f}) {
      EXPECT_NEAR(mask.AtUV(u, 0.5f).r, s.alpha, 2e-3);
      EXPECT_NEAR(motion.AtUV(u, 0.5f).b, s.luma * s.alpha, 2e-3);  // premultiplied luma
    }
  }
}

}  // namespace
}  // namespace fieldtest
