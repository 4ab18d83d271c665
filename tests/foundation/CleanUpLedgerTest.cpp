// Clean-up accounting: every GL object an instance makes, by whichever pass or feature, is
// counted at the GL entry points, and all of them are gone after deinstantiate.
#include <memory>
#include <string>

#include "diag/PassTimer.h"
#include "effects/CellMarker.h"
#include "tests/support/GLObjectLedger.h"
#include "tests/support/GLTest.h"

namespace {
using fxtest::GLObjectLedger;
using fxtest::GLTest;
using fxtest::HostTarget;
using fxtest::PluginRunner;
using fxtest::Texture;

// Every opt-in the framework has: state, pre-pass, four echo frames, the 3D look, and the
// motion reveal with the generic inertia (no own motion or inertia parameters).
class EverythingEffect : public FXBase {
 public:
  EverythingEffect() {
    EnableState(0.5f, 2);
    EnablePre();
    EnableHistory(4, 0.5f, 0.0f);
    AddParam(ffglqs::ParamRange::Create("Amount", 0.5f, {0.f, 1.f}));
    SetupEffect(
        "vec4 fxPre(vec2 uv) { return texture(inputTexture, uv); }\n"
        "vec4 fxState(vec2 uv) { return vec4(uv, Amount, 1.0); }\n"
        "void main()\n"
        "{\n"
        "    fragColor = texture(inputTexture, i_uv) * Amount + 0.1 * stateAt(i_uv) + 0.1 * preAt(i_uv)\n"
        "              + 0.1 * echoAt(0, i_uv);\n"
        "}\n",
        true, 1, 0);
  }
};

struct Setting {
  const char* name;
  float value;
};

TEST_F(GLTest, EveryGLObjectAnInstanceMakesIsGoneAfterDeinstantiate) {
  const Setting allOn[] = {{"Motion_Mode", 1.f}, {"Motion", 1.f},     {"Studio_3D", 1.f}, {"Debris", 1.f},
                           {"Material", 1.f},    {"Edge_Smooth", 1.f}, {"Inertia", 2.f},  {"Scope", 1.f},
                           {"Mask_Source", 1.f}, {"Volume_3D", 1.f}};
  // Objects of the test host: made before counting starts.
  auto small = Texture::Solid(48, 32, {0.3f, 0.6f, 0.2f, 1.f});
  auto tall = Texture::Solid(30, 70, {0.7f, 0.2f, 0.5f, 1.f});
  HostTarget targetA(96, 54), targetB(60, 140);
  std::FILE* timerOut = std::tmpfile();
  ASSERT_NE(timerOut, nullptr);
  passtimer::SetEnabledForTesting(true, timerOut);

  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which == 0 ? "CellMarker" : "every opt-in");
    GLObjectLedger ledger;
    {
      PluginRunner run(which == 0 ? std::unique_ptr<CFFGLPlugin>(new XEMA_CellMarker())
                                  : std::unique_ptr<CFFGLPlugin>(new EverythingEffect()));
      ASSERT_TRUE(run.Instantiate(targetA.width, targetA.height));
      for (const Setting& s : allOn) run.SetParam(s.name, s.value);
      double t = 0.0;
      // Full size, then 50% (a pooled target and the blit), at one size and then at another.
      for (float scale : {1.f, 3.f}) {
        ASSERT_TRUE(run.SetParam("Render_Scale", scale));
        for (int f = 0; f < 3; ++f, t += 1.0 / 30.0) {
          ASSERT_EQ(run.Frame(small, targetA, t), FF_SUCCESS);
          ASSERT_EQ(run.LastStateReport(), "");
        }
      }
      FFGLViewportStruct vp{0, 0, static_cast<uint32_t>(targetB.width), static_cast<uint32_t>(targetB.height)};
      run.Plugin()->Resize(vp);
      for (float scale : {3.f, 1.f}) {
        ASSERT_TRUE(run.SetParam("Render_Scale", scale));
        for (int f = 0; f < 3; ++f, t += 1.0 / 30.0) {
          ASSERT_EQ(run.Frame(tall, targetB, t), FF_SUCCESS);
          ASSERT_EQ(run.LastStateReport(), "");
        }
      }
      EXPECT_GT(ledger.LiveTotal(), 20) << "the ledger saw too little: " << ledger.Describe();
      run.Deinstantiate();
      EXPECT_EQ(ledger.Describe(), "none") << "left behind by the clean-up after " << ledger.Made()
                                           << " objects made";
    }
    EXPECT_EQ(ledger.LiveTotal(), 0) << "the instance's destructor";
  }
  passtimer::SetEnabledForTesting(false, nullptr);
  std::fclose(timerOut);
}

}  // namespace
