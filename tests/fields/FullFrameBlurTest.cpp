// In full-frame scope the mask blurs run at one read per texel. Their field must be the one the
// full blurs make of a mask of ones: an opaque input in "Person" scope with the alpha source also
// has a mask of ones everywhere and goes through the full blurs, so the two fields are compared
// bit for bit, luma included.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/fields/FieldRig.h"

namespace fieldtest {
namespace {

using FullFrameBlur = fxtest::GLTest;

// Opaque texture with luma steps and a gradient, so that the luma passed through the blurs
// varies from texel to texel.
Picture Textured(int w, int h) {
  Picture p(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) p.at(x, y) = Grey(static_cast<float>((x * 7 + y * 3) % 50) / 50.f);
  }
  return p;
}

TEST_F(FullFrameBlur, EqualsTheBlursOfAMaskOfOnes) {
  // Output sizes: input and field texels aligned (480 wide) or not; short and tall fields.
  const struct {
    int w, h;
  } sizes[] = {{480, 48}, {160, 120}, {200, 150}, {64, 256}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
    FieldRig full(s.w, s.h), person(s.w, s.h);
    ASSERT_TRUE(full.Ready() && person.Ready());
    full.SetParam("Scope", static_cast<float>(kFullFrame));
    person.SetParam("Scope", static_cast<float>(kPerson));
    person.SetParam("Mask_Source", static_cast<float>(kAlpha));
    for (FieldRig* rig : {&full, &person}) rig->SetParam("Edge_Smooth", 0.f);  // no stabiliser
    const Picture input = Textured(s.w + 13, s.h + 7);
    full.SetInput(input);
    person.SetInput(input);
    full.Frames(3);
    person.Frames(3);
    const Picture a = FieldRig::Read(full.Effect().MaskFieldTexture());
    const Picture b = FieldRig::Read(person.Effect().MaskFieldTexture());
    ASSERT_EQ(a.px.size(), b.px.size());
    int differing = 0;
    for (size_t i = 0; i < a.px.size(); ++i) {
      if (std::memcmp(&a.px[i], &b.px[i], sizeof(RGBA)) != 0) ++differing;
    }
    EXPECT_EQ(differing, 0) << "texels of " << a.px.size();
    EXPECT_EQ(a.AtUV(0.5f, 0.5f).g, 1.f);
    EXPECT_EQ(a.AtUV(0.f, 0.f).b, 1.f);
  }
}

}  // namespace
}  // namespace fieldtest
