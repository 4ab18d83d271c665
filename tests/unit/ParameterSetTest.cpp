// What a parameter keeps of the value a host sends: range values clamped into the range, option
// values snapped to an entry index, values that are not finite numbers refused. Instances are
// made without GL, as the host's parameter calls may come without a context.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "effects/CellMarker.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

float Value(const CFFGLPlugin& p, const std::string& name) {
  float v = -1234.f;
  EXPECT_TRUE(p.GetFloatParameter(static_cast<unsigned>(p.FindParamIndex(name)), &v));
  return v;
}

TEST(ParameterSet, ValuesAreClampedOrSnapped) {
  struct Case {
    const char* param;
    float sent, kept;
  };
  const Case cases[] = {
      // Range parameters in their own units.
      {"Cell", 0.1f, 0.1f},
      {"Cell", 0.0f, 0.02f},
      {"Cell", 5.f, 0.2f},
      {"Rate", 20.f, 20.f},
      {"Rate", -1.f, 0.f},
      {"Inertia", 1.5f, 1.5f},
      {"Inertia", 2.5f, 2.f},
      {"Motion_Decay", 1.f, 0.99f},
      {"Threshold", -std::numeric_limits<float>::max(), 0.02f},
      {"Threshold", std::numeric_limits<float>::max(), 0.98f},
      {"Mix", -0.f, 0.f},
      // Options hold an entry index.
      {"Render_Scale", 2.f, 2.f},
      {"Render_Scale", 2.4f, 2.f},
      {"Render_Scale", 2.6f, 3.f},
      {"Render_Scale", 7.f, 3.f},
      {"Render_Scale", -3.f, 0.f},
      {"Material", 11.f, 11.f},
      {"Material", 11.49f, 11.f},
      {"Material", 1e30f, 11.f},
      {"Scope", 0.51f, 1.f},
      {"Mask_Source", 0.49f, 0.f},
  };
  XEMA_CellMarker effect;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.param) + " <- " + std::to_string(c.sent));
    const int index = effect.FindParamIndex(c.param);
    ASSERT_GE(index, 0);
    ASSERT_TRUE(effect.SetFloatParameter(static_cast<unsigned>(index), c.sent));
    EXPECT_EQ(Value(effect, c.param), c.kept);
  }
}

TEST(ParameterSet, NonFiniteValuesAreRefusedAndChangeNothing) {
  XEMA_CellMarker effect;
  for (const char* name : {"Cell", "Inertia", "Render_Scale", "Material"}) {
    const unsigned index = static_cast<unsigned>(effect.FindParamIndex(name));
    const float before = Value(effect, name);
    for (float bad : {kNaN, kInf, -kInf}) {
      EXPECT_FALSE(effect.SetFloatParameter(index, bad)) << name << " <- " << bad;
      EXPECT_EQ(Value(effect, name), before) << name << " <- " << bad;
    }
  }
  // The parameter objects themselves hold on as well, whoever calls them.
  auto option = effect.GetParam("Render_Scale");
  option->SetValue(kNaN);
  EXPECT_EQ(option->GetValue(), 0.f);
  auto range = effect.GetParam("Cell");
  range->SetValue(-kInf);
  EXPECT_EQ(range->GetValue(), 0.06f);
}

TEST(ParameterSet, BadIndexFailsWithoutWriting) {
  XEMA_CellMarker effect;
  const unsigned n = effect.GetNumParams();
  float v = 42.f;
  EXPECT_FALSE(effect.SetFloatParameter(n, 0.5f));
  EXPECT_FALSE(effect.GetFloatParameter(n, &v));
  EXPECT_EQ(v, 42.f);
}

TEST(ParameterSet, InstancesDoNotShareValues) {
  XEMA_CellMarker a, b;
  const unsigned index = static_cast<unsigned>(a.FindParamIndex("Cell"));
  ASSERT_TRUE(a.SetFloatParameter(index, 0.15f));
  EXPECT_EQ(Value(a, "Cell"), 0.15f);
  EXPECT_EQ(Value(b, "Cell"), 0.06f);
}

}  // namespace
