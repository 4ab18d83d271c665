// The mask smoothing, the motion pass and the neighbour pack run as one draw. Over a keyed body
// that moves (so the smoothing, the motion trail and the physics all carry values), through the
// warm-up and across a change of the field size, every field must hold exactly what the three
// draws make, bit for bit: the physics feeds back, so any difference would grow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tests/fields/FieldRig.h"

namespace fieldtest {
namespace {

using FieldTail = fxtest::GLTest;

Picture Body(int frame) {
  Picture p(96, 48, {0.f, 0.f, 0.f, 0.f});
  const int x = 20 + 3 * frame;
  p.Fill(x, 10, x + 18, 40, Grey(0.7f));
  p.Fill(x + 4, 20, x + 10, 30, Grey(0.3f, 0.6f));  // a half-keyed patch inside
  return p;
}

bool SameBits(const Picture& a, const Picture& b) {
  return a.w == b.w && a.h == b.h && a.px.size() == b.px.size() &&
         std::memcmp(a.px.data(), b.px.data(), a.px.size() * sizeof(RGBA)) == 0;
}

TEST_F(FieldTail, OneDrawMakesWhatTheThreeDrawsMake) {
  FieldRig merged(480, 48), split(480, 48);
  ASSERT_TRUE(merged.Ready());
  ASSERT_TRUE(split.Ready());
  split.Effect().SplitFieldTail(true);
  for (FieldRig* rig : {&merged, &split}) {
    rig->SetParam("Scope", static_cast<float>(kPerson));
    rig->SetParam("Motion_Sens", 0.8f);
  }
  for (int frame = 0; frame < 14; ++frame) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    // A new aspect halfway: a new field set, remade framebuffers, warm-ups again.
    if (frame == 7) {
      merged.Resize(480, 64);
      split.Resize(480, 64);
    }
    const double time = 100.0 + frame / 60.0;
    for (FieldRig* rig : {&merged, &split}) {
      rig->SetInput(Body(frame));
      ASSERT_EQ(rig->Frame(time), FF_SUCCESS);
    }
    EXPECT_TRUE(SameBits(FieldRig::Read(merged.Effect().MaskFieldTexture()),
                         FieldRig::Read(split.Effect().MaskFieldTexture())));
    EXPECT_TRUE(SameBits(FieldRig::Read(merged.Effect().MotionFieldTexture()),
                         FieldRig::Read(split.Effect().MotionFieldTexture())));
    EXPECT_TRUE(SameBits(FieldRig::Read(merged.Effect().PhysFieldTexture()),
                         FieldRig::Read(split.Effect().PhysFieldTexture())));
  }
  // The motion and physics must have moved, or the comparison above says little.
  const Picture motion = FieldRig::Read(merged.Effect().MotionFieldTexture());
  const Picture phys = FieldRig::Read(merged.Effect().PhysFieldTexture());
  float most = 0.f, fastest = 0.f;
  for (const RGBA& t : motion.px) most = std::max(most, t.r);
  for (const RGBA& t : phys.px) fastest = std::max(fastest, std::abs(t.r));
  EXPECT_GT(most, 0.5f);
  EXPECT_GT(fastest, 0.01f);
  EXPECT_EQ(fxtest::TakeGLErrors(), "");
}

}  // namespace
}  // namespace fieldtest
