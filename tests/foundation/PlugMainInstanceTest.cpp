// GL instances through the exported plugMain of the built plugins, driven the way a host drives
// them: instantiate with a viewport, parameters and time between frames, one process call per
// frame into the host's framebuffer, deinstantiate.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/GLTest.h"
#include "tests/support/PluginLibrary.h"
#include "tools/hostlib/EglContext.h"

namespace {
using fxtest::GLTest;
using fxtest::HostTarget;
using fxtest::PluginLibrary;
using fxtest::RGBA;
using fxtest::Texture;

// Host clear colour: each channel is neither 0 nor 1, so no checker pixel has it. A pixel the
// plugin never wrote stands out against the input's black, white, red and blue.
const RGBA kHostClear{0.25f, 0.5f, 0.75f, 1.f};

// A small checkerboard with a different colour in each corner cell, so that flips and shifts show.
std::vector<RGBA> Checker(int w, int h) {
  // Row-major, index y * w + x, in 8-texel cells. For 48x32 that is 6x4 cells; texel (9, 0) gives
  // (1 + 0) % 2 = 1 and is black.
  std::vector<RGBA> px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool on = ((x / 8) + (y / 8)) % 2 == 0;
      px[static_cast<size_t>(y) * w + x] = on ? RGBA{1.f, 1.f, 1.f, 1.f} : RGBA{0.f, 0.f, 0.f, 1.f};
    }
  }
  // The corner colours are set after the loop so they replace the checker there. Index 0 is texel
  // (0, 0) and becomes red; the last index, 1535 for 48x32, is texel (w-1, h-1) and becomes blue.
  px[0] = {1.f, 0.f, 0.f, 1.f};
  px[static_cast<size_t>(w) * h - 1] = {0.f, 0.f, 1.f, 1.f};
  return px;
}

// Each test gets CellMarker.so loaded and initialised. Tests that need another plugin load it
// themselves and pass it to the overloads that take a PluginLibrary.
class PlugMainInstances : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    // On a skip no library is loaded and lib_ stays null; TearDown's reset of a null pointer does
    // nothing.
    if (IsSkipped()) return;
    lib_.reset(new PluginLibrary("CellMarker.so"));
    ASSERT_TRUE(lib_->Loaded()) << lib_->Error();
    // Instance calls come after FF_INITIALISE_V2, so every test starts from an initialised plugin.
    ASSERT_EQ(lib_->CallU(FF_INITIALISE_V2, 0u), FF_SUCCESS);
  }
  void TearDown() override {
    // The plugin library is released before the base fixture tears down its GL setup.
    lib_.reset();
    GLTest::TearDown();
  }

  FFInstanceID Instantiate(const PluginLibrary& lib, int w, int h) {
    FFGLViewportStruct vp{0, 0, static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
    const FFMixed r = lib.CallPtr(FF_INSTANTIATE_GL, &vp);
    // A failed instantiate is recorded but the test goes on. Returning nullptr lets callers stop
    // with ASSERT_NE.
    EXPECT_FALSE(PluginLibrary::FailedPointer(r));
    return PluginLibrary::FailedPointer(r) ? nullptr : r.PointerValue;
  }
  FFInstanceID Instantiate(int w, int h) { return Instantiate(*lib_, w, h); }

  // One host frame: the host's framebuffer bound, its viewport set, the default state around.
  FFUInt32 Process(const PluginLibrary& lib, FFInstanceID id, ProcessOpenGLStruct* frame, HostTarget& target) {
    // Hosts render into their own framebuffer, not 0. The plugin sees that binding and viewport,
    // and must leave them as they were.
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    const GLint vp[4] = {0, 0, target.width, target.height};
    glViewport(vp[0], vp[1], vp[2], vp[3]);
    const FFUInt32 r = lib.CallPtrU(FF_PROCESS_OPENGL, frame, id);
    // CheckDefaultState answers an empty string when the binding, the viewport and the other
    // default state are unchanged. Any leftover the plugin caused shows in the failure text.
    EXPECT_EQ(fxtest::CheckDefaultState(target.fbo, vp), "");
    // The host's binding is undone here so the test's later GL calls do not draw into the target.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return r;
  }
  FFUInt32 Frame(const PluginLibrary& lib, FFInstanceID id, const Texture& input, HostTarget& target,
                 double ms) {
    // Checked by the callers that expect a live instance; a dead one refuses it.
    lib.CallPtrU(FF_SET_TIME, &ms, id);
    // Texture struct fields: the picture's size, then the size of the texture holding it. The
    // hardware size can be larger, as in the 48x32 picture inside a 64x64 texture.
    FFGLTextureStruct tex{static_cast<FFUInt32>(input.width), static_cast<FFUInt32>(input.height),
                          static_cast<FFUInt32>(input.hwWidth), static_cast<FFUInt32>(input.hwHeight), input.id};
    FFGLTextureStruct* inputs[1] = {&tex};
    // One input, and the host framebuffer the plugin should draw into.
    ProcessOpenGLStruct frame{1, inputs, target.fbo};
    return Process(lib, id, &frame, target);
  }
  FFUInt32 Frame(FFInstanceID id, const Texture& input, HostTarget& target, double ms) {
    return Frame(*lib_, id, input, target, ms);
  }

  FFUInt32 Set(FFInstanceID id, FFUInt32 index, float value, uint64_t upperGarbage = 0) {
    // upperGarbage is passed with the float's bits to PluginLibrary::Value. The default of 0 sends
    // a clean value.
    SetParameterStruct s{index, PluginLibrary::Value(FFFloatBits(value), upperGarbage)};
    return lib_->CallPtrU(FF_SET_PARAMETER, &s, id);
  }
  float Get(FFInstanceID id, FFUInt32 index) {
    // The answer's UIntValue holds the float's bits and FFBitsFloat turns them back. A stored
    // 0.05f therefore compares equal exactly.
    return FFBitsFloat(lib_->Call(FF_GET_PARAMETER, index, id, 0x5A5A5A5Au).UIntValue);
  }
  FFUInt32 Index(const char* name) {
    const FFUInt32 n = lib_->CallU(FF_GET_NUM_PARAMETERS, 0u);
    for (FFUInt32 i = 0; i < n; ++i) {
      // Names are matched exactly with strcmp, so "Render_Scale" is written with its underscore.
      if (std::strcmp(static_cast<const char*>(lib_->Call(FF_GET_PARAMETER_NAME, i).PointerValue), name) == 0)
        return i;
    }
    // A missing name is recorded as a failure, and 0 is returned so the test still runs against
    // parameter 0.
    ADD_FAILURE() << "no parameter " << name;
    return 0;
  }
  std::vector<FFUInt32> AllValueBits(FFInstanceID id) {
    std::vector<FFUInt32> out;
    const FFUInt32 n = lib_->CallU(FF_GET_NUM_PARAMETERS, 0u);
    // Raw bits, not floats, so the later comparisons with these snapshots are bit-exact.
    for (FFUInt32 i = 0; i < n; ++i) out.push_back(lib_->CallU(FF_GET_PARAMETER, i, id));
    return out;
  }

  std::unique_ptr<PluginLibrary> lib_;
};

TEST_F(PlugMainInstances, InstantiateRenderResizeDeinstantiateCycles) {
  const FFUInt32 n = lib_->CallU(FF_GET_NUM_PARAMETERS, 0u);
  // The 48x32 picture sits in a 64x64 texture, so the plugin must use the picture size and not the
  // texture size.
  auto input = Texture::FromPixels(48, 32, Checker(48, 32), 64, 64);
  // Three full lifecycles show that instantiate after deinstantiate works the same each time.
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    HostTarget target(48, 32);
    // The host's framebuffer and viewport are set around instantiate, so the state check below can
    // see whether instantiate changed them.
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    const GLint vp[4] = {0, 0, 48, 32};
    glViewport(0, 0, 48, 32);
    FFInstanceID id = Instantiate(48, 32);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(fxtest::CheckDefaultState(target.fbo, vp), "") << "after instantiate";
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // A new instance holds every default, bit for bit.
    for (FFUInt32 i = 0; i < n; ++i) {
      EXPECT_EQ(lib_->CallU(FF_GET_PARAMETER, i, id), lib_->CallU(FF_GET_PARAMETER_DEFAULT, i)) << "param " << i;
    }
    // There is one input: slot 0 is in use and slot 1 does not exist.
    EXPECT_EQ(lib_->CallU(FF_GET_INPUT_STATUS, 0u, id), FFUInt32{FF_INPUT_INUSE});
    EXPECT_EQ(lib_->CallU(FF_GET_INPUT_STATUS, 1u, id), FF_FAIL);
    EXPECT_EQ(lib_->CallU(FF_CONNECT, 0u, id), FF_SUCCESS);

    // The first frame comes before any time or beat was sent, as in a thumbnail render.
    FFGLTextureStruct tex{48, 32, 64, 64, input.id};
    FFGLTextureStruct* inputs[1] = {&tex};
    ProcessOpenGLStruct first{1, inputs, target.fbo};
    EXPECT_EQ(Process(*lib_, id, &first, target), FF_SUCCESS);
    // Time 990 ms is sent after the first frame, then frames follow at 1000 + f * 16.7: 1016.7 and
    // 1033.4 ms.
    double ms = 990.0;
    EXPECT_EQ(lib_->CallPtrU(FF_SET_TIME, &ms, id), FF_SUCCESS);
    SetBeatinfoStruct beat{128.f, 0.25f};
    EXPECT_EQ(lib_->CallPtrU(FF_SET_BEATINFO, &beat, id), FF_SUCCESS);
    for (int f = 1; f < 3; ++f) EXPECT_EQ(Frame(id, input, target, 1000.0 + f * 16.7), FF_SUCCESS);

    // A resize, then frames at the new size.
    FFGLViewportStruct bigger{0, 0, 64, 40};
    // After resizing to 64x40, the frames draw into a 64x40 target at 1050.1 and 1066.8 ms.
    EXPECT_EQ(lib_->CallPtrU(FF_RESIZE, &bigger, id), FF_SUCCESS);
    HostTarget target2(64, 40);
    for (int f = 3; f < 5; ++f) EXPECT_EQ(Frame(id, input, target2, 1000.0 + f * 16.7), FF_SUCCESS);

    // The first target is bound again so deinstantiate meets the same host state that is checked
    // after it.
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glViewport(0, 0, 48, 32);
    EXPECT_EQ(lib_->CallU(FF_DEINSTANTIATE_GL, 0u, id), FF_SUCCESS);
    EXPECT_EQ(fxtest::CheckDefaultState(target.fbo, vp), "") << "after deinstantiate";
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // The freed id is no instance any more.
    EXPECT_EQ(Frame(id, input, target, 2000.0), FF_FAIL);
    EXPECT_EQ(Set(id, 0, 0.5f), FF_FAIL);
    // A second deinstantiate of the same id fails instead of freeing twice.
    EXPECT_EQ(lib_->CallU(FF_DEINSTANTIATE_GL, 0u, id), FF_FAIL);
  }
  // Deinitialise comes only after every instance of every cycle is gone.
  EXPECT_EQ(lib_->CallU(FF_DEINITIALISE, 0u), FF_SUCCESS);
}

TEST_F(PlugMainInstances, PassThroughOutputMatchesInput) {
  // The reference plugin shows that input, viewport and host framebuffer reach the plugin
  // unflipped, with the picture in a larger texture and a host framebuffer other than 0.
  PluginLibrary pt("PassThrough.so");
  ASSERT_TRUE(pt.Loaded()) << pt.Error();
  const auto pixels = Checker(40, 24);
  auto input = Texture::FromPixels(40, 24, pixels, 64, 32);
  HostTarget target(40, 24);
  // The clear leaves every pixel at least 0.25 away from the checker in each channel. An unwritten
  // pixel therefore fails the 0.01 test below.
  target.Clear(kHostClear);
  FFInstanceID id = Instantiate(pt, 40, 24);
  ASSERT_NE(id, nullptr);
  ASSERT_EQ(Frame(pt, id, input, target, 0.0), FF_SUCCESS);
  const auto out = target.Read();
  // out is compared index by index with the uploaded pixels, so a vertical flip would mismatch the
  // red and blue corners.
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_NEAR(out[i].r, pixels[i].r, 0.01) << "pixel " << i;
    ASSERT_NEAR(out[i].g, pixels[i].g, 0.01) << "pixel " << i;
    ASSERT_NEAR(out[i].b, pixels[i].b, 0.01) << "pixel " << i;
    ASSERT_NEAR(out[i].a, pixels[i].a, 0.01) << "pixel " << i;
  }
  EXPECT_EQ(pt.CallU(FF_DEINSTANTIATE_GL, 0u, id), FF_SUCCESS);
}

TEST_F(PlugMainInstances, ParameterValuesCrossAsFloatBits) {
  FFInstanceID id = Instantiate(32, 32);
  ASSERT_NE(id, nullptr);
  struct Case {
    const char* param;
    float sent, kept;
    FFUInt32 result;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Each row pairs a sent value with what is read back. Cell 0.5 becomes 0.2 and Rate -5 becomes
  // 0, so values are clamped. Render_Scale 1.2 becomes 1 and Material 42 becomes 11, so option
  // values land on an entry. Non-finite values fail; in those rows kept is never read.
  const Case cases[] = {
      {"Cell", 0.1f, 0.1f, FF_SUCCESS},          {"Cell", 0.5f, 0.2f, FF_SUCCESS},
      {"Rate", 20.f, 20.f, FF_SUCCESS},          {"Rate", -5.f, 0.f, FF_SUCCESS},
      {"Inertia", 2.f, 2.f, FF_SUCCESS},         {"Render_Scale", 3.f, 3.f, FF_SUCCESS},
      {"Render_Scale", 1.2f, 1.f, FF_SUCCESS},   {"Material", 42.f, 11.f, FF_SUCCESS},
      {"Mix", nan, 11.f, FF_FAIL},               {"Luma_Key", inf, 11.f, FF_FAIL},
      {"Luma_Key", -inf, 11.f, FF_FAIL},         {"Scope", nan, 11.f, FF_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.param) + " <- " + std::to_string(c.sent));
    const FFUInt32 index = Index(c.param);
    // A snapshot of the stored value, to prove a refused set leaves it unchanged.
    const FFUInt32 before = lib_->CallU(FF_GET_PARAMETER, index, id);
    // Hosts leave garbage above the 32 bits of the value.
    EXPECT_EQ(Set(id, index, c.sent, 0xFFFFFFFFu), c.result);
    if (c.result == FF_SUCCESS) {
      // Exact float compare: each kept value is written as the float the plugin is expected to
      // store.
      EXPECT_EQ(Get(id, index), c.kept);
    } else {
      EXPECT_EQ(lib_->CallU(FF_GET_PARAMETER, index, id), before) << "a refused value was stored";
    }
  }

  // The short display text of an option shows the chosen entry.
  ASSERT_EQ(Set(id, Index("Render_Scale"), 2.f), FF_SUCCESS);
  const auto* shown = static_cast<const char*>(lib_->Call(FF_GET_PARAMETER_DISPLAY, Index("Render_Scale"), id).PointerValue);
  ASSERT_NE(shown, nullptr);
  // Render_Scale entry 2 shows as "75%".
  EXPECT_STREQ(shown, "75%");

  // Parameter sets may come with no GL context current.
  fxhost::EglContext::ReleaseCurrent();
  // With no context current, both the set and the read-back must still work.
  EXPECT_EQ(Set(id, Index("Cell"), 0.05f), FF_SUCCESS);
  EXPECT_EQ(Get(id, Index("Cell")), 0.05f);
  // The main context is made current again before deinstantiate, which has GL objects to release.
  ASSERT_TRUE(fxtest::MakeMainContextCurrent());
  EXPECT_EQ(lib_->CallU(FF_DEINSTANTIATE_GL, 0u, id), FF_SUCCESS);
}

TEST_F(PlugMainInstances, DisplayNamesNeedAnInstanceAndShowSpaces) {
  FFInstanceID id = Instantiate(32, 32);
  ASSERT_NE(id, nullptr);
  const FFUInt32 n = lib_->CallU(FF_GET_NUM_PARAMETERS, 0u);
  for (FFUInt32 i = 0; i < n; ++i) {
    std::string name = static_cast<const char*>(lib_->Call(FF_GET_PARAMETER_NAME, i).PointerValue);
    std::string want = name;
    // The display name is the parameter name with each '_' turned into a space, for example
    // "Render Scale".
    for (char& c : want) c = c == '_' ? ' ' : c;
    char buffer[40];
    std::memset(buffer, '#', sizeof buffer);
    // The buffer is 40 bytes but the plugin is told 32, so any byte it writes past 32 is caught.
    GetStringStruct s{i, {buffer, 32}};
    ASSERT_EQ(lib_->CallPtrU(FF_GET_PARAM_DISPLAY_NAME, &s, id), FF_SUCCESS) << name;
    EXPECT_EQ(std::string(buffer, want.size()), want);
    // The terminator may be written or not. Everything after that byte must stay '#', which is 27
    // bytes for the 12-character "Render Scale".
    EXPECT_TRUE(buffer[want.size()] == '#' || buffer[want.size()] == '\0') << name;
    EXPECT_EQ(std::string(buffer + want.size() + 1, sizeof buffer - want.size() - 1),
              std::string(sizeof buffer - want.size() - 1, '#'))
        << name << ": wrote past the name";
    // Without an instance there is no answer, and nothing is written.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(lib_->CallPtrU(FF_GET_PARAM_DISPLAY_NAME, &s, nullptr), FF_FAIL);
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'));
  }
  // A short host buffer gets at most maxToWrite bytes.
  char small[8];
  std::memset(small, '#', sizeof small);
  GetStringStruct s{Index("Render_Scale"), {small, 4}};
  EXPECT_EQ(lib_->CallPtrU(FF_GET_PARAM_DISPLAY_NAME, &s, id), FF_SUCCESS);
  // With maxToWrite 4, only "Rend" is written, with no terminator, and the other four bytes stay
  // '#'.
  EXPECT_EQ(std::string(small, sizeof small), "Rend####");
  EXPECT_EQ(lib_->CallU(FF_DEINSTANTIATE_GL, 0u, id), FF_SUCCESS);
}

TEST_F(PlugMainInstances, BadCallsFailWriteNothingAndLeaveInstancesUsable) {
  FFInstanceID a = Instantiate(32, 32);
  FFInstanceID b = Instantiate(32, 32);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(Set(a, Index("Cell"), 0.1f), FF_SUCCESS);
  // Different Cell values make the two instances' snapshots differ, so a call that mixed them up
  // would show.
  ASSERT_EQ(Set(b, Index("Cell"), 0.15f), FF_SUCCESS);
  const auto valuesA = AllValueBits(a);
  const auto valuesB = AllValueBits(b);
  auto input = Texture::FromPixels(32, 32, Checker(32, 32));
  HostTarget target(32, 32);
  // Both instances have rendered before the bad calls, so their GL objects exist when those calls
  // arrive.
  ASSERT_EQ(Frame(a, input, target, 10.0), FF_SUCCESS);
  ASSERT_EQ(Frame(b, input, target, 10.0), FF_SUCCESS);
  const FFUInt32 n = lib_->CallU(FF_GET_NUM_PARAMETERS, 0u);

  // A freed instance, to call with.
  FFInstanceID freed = Instantiate(32, 32);
  // freed is an address the plugin did hand out, and must no longer accept it.
  ASSERT_EQ(lib_->CallU(FF_DEINSTANTIATE_GL, 0u, freed), FF_SUCCESS);

  // Unknown codes with a live instance.
  for (FFUInt32 code : {1u, 3u, 24u, 52u, 1000u}) EXPECT_EQ(lib_->CallU(code, 0u, a), FF_FAIL) << code;
  // Enabling a capability is refused, here top-left texture orientation.
  EXPECT_EQ(lib_->CallU(FF_ENABLE_PLUGIN_CAP, FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION, a), FF_FAIL);
  // Unknown and freed instances.
  double ms = 20.0;
  // &ms is a stack address that was never an instance.
  for (FFInstanceID bad : {freed, static_cast<FFInstanceID>(&ms)}) {
    EXPECT_EQ(Set(bad, 0, 0.5f), FF_FAIL);
    EXPECT_EQ(lib_->CallU(FF_GET_PARAMETER, 0u, bad), FF_FAIL);
    EXPECT_EQ(lib_->CallPtrU(FF_SET_TIME, &ms, bad), FF_FAIL);
    EXPECT_EQ(Frame(bad, input, target, 20.0), FF_FAIL);
    EXPECT_EQ(lib_->CallU(FF_DEINSTANTIATE_GL, 0u, bad), FF_FAIL);
  }
  // Null structures.
  for (FFUInt32 code : {FF_SET_PARAMETER, FF_SET_TIME, FF_SET_BEATINFO, FF_RESIZE, FF_PROCESS_OPENGL,
                        FF_GET_PARAMETER_EVENTS, FF_GET_PARAM_DISPLAY_NAME, FF_SET_PARAMETER_ELEMENT_VALUE}) {
    // Each code that takes a structure gets null with a live instance, and must fail rather than
    // read through it.
    EXPECT_EQ(lib_->CallPtrU(code, nullptr, a), FF_FAIL) << "code " << code;
  }
  // Indices out of range.
  for (FFUInt32 bad : {n, 0xFFFFFFFFu}) {
    // n is one past the last index and 0xFFFFFFFF is far out. Both must fail.
    EXPECT_EQ(Set(a, bad, 0.5f), FF_FAIL);
    EXPECT_EQ(lib_->CallU(FF_GET_PARAMETER, bad, a), FF_FAIL);
    // For a bad index the display text is a null pointer, not FF_FAIL.
    EXPECT_EQ(lib_->Call(FF_GET_PARAMETER_DISPLAY, bad, a).PointerValue, nullptr);
    char buffer[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
    GetStringStruct s{bad, {buffer, 8}};
    EXPECT_EQ(lib_->CallPtrU(FF_GET_PARAM_DISPLAY_NAME, &s, a), FF_FAIL);
    EXPECT_EQ(std::string(buffer, 8), "########");
    SetParameterElementValueStruct ev{bad, 0, PluginLibrary::Value(FFFloatBits(0.f))};
    EXPECT_EQ(lib_->CallPtrU(FF_SET_PARAMETER_ELEMENT_VALUE, &ev, a), FF_FAIL);
  }
  // Frames with no input: failure, and the host's picture untouched.
  target.Clear(kHostClear);
  const auto before = target.Read();
  // Four ways to have no input: a count of 0, a null list, a list whose entry is null, and texture
  // handle 0.
  FFGLTextureStruct* nullEntry[1] = {nullptr};
  FFGLTextureStruct zeroHandle{32, 32, 32, 32, 0};
  FFGLTextureStruct* zeroEntry[1] = {&zeroHandle};
  ProcessOpenGLStruct noInputs[] = {{0, nullptr, target.fbo}, {1, nullptr, target.fbo},
                                    {1, nullptr, target.fbo}, {1, nullptr, target.fbo}};
  noInputs[2].inputTextures = nullEntry;
  noInputs[3].inputTextures = zeroEntry;
  for (ProcessOpenGLStruct& f : noInputs) EXPECT_EQ(Process(*lib_, a, &f, target), FF_FAIL);
  const auto after = target.Read();
  // Only red and blue are compared.
  for (size_t i = 0; i < after.size(); ++i) {
    ASSERT_EQ(after[i].r, before[i].r) << "pixel " << i << " written by a failed frame";
    ASSERT_EQ(after[i].b, before[i].b) << "pixel " << i << " written by a failed frame";
  }

  // Nothing of that changed a value, and both instances still render.
  EXPECT_EQ(AllValueBits(a), valuesA);
  EXPECT_EQ(AllValueBits(b), valuesB);
  EXPECT_EQ(Frame(a, input, target, 30.0), FF_SUCCESS);
  EXPECT_EQ(Frame(b, input, target, 30.0), FF_SUCCESS);
  // One instance goes while the other keeps rendering.
  EXPECT_EQ(lib_->CallU(FF_DEINSTANTIATE_GL, 0u, a), FF_SUCCESS);
  // b still renders after a is gone, so deinstantiate frees only its own instance.
  EXPECT_EQ(Frame(b, input, target, 46.7), FF_SUCCESS);
  EXPECT_EQ(lib_->CallU(FF_DEINSTANTIATE_GL, 0u, b), FF_SUCCESS);
}

TEST_F(PlugMainInstances, InstancesInTwoContexts) {
  FFInstanceID a = Instantiate(32, 24);
  ASSERT_NE(a, nullptr);
  auto inputA = Texture::FromPixels(32, 24, Checker(32, 24));
  HostTarget targetA(32, 24);
  ASSERT_EQ(Frame(a, inputA, targetA, 0.0), FF_SUCCESS);

  // The second context is current before inputB and targetB are made, so they belong to it.
  ASSERT_TRUE(fxtest::MakeSecondContextCurrent());
  FFInstanceID b = nullptr;
  {
    auto inputB = Texture::FromPixels(32, 24, Checker(32, 24));
    HostTarget targetB(32, 24);
    b = Instantiate(32, 24);
    ASSERT_NE(b, nullptr);
    // The contexts alternate every frame, so each instance's frames come with the other context
    // just used.
    for (int f = 0; f < 3; ++f) {
      EXPECT_EQ(Frame(b, inputB, targetB, f * 16.7), FF_SUCCESS);
      // Back and forth between the contexts, a frame each.
      ASSERT_TRUE(fxtest::MakeMainContextCurrent());
      EXPECT_EQ(Frame(a, inputA, targetA, f * 16.7), FF_SUCCESS);
      ASSERT_TRUE(fxtest::MakeSecondContextCurrent());
    }
    // b is deinstantiated in the context it was made in, and must leave no GL error there.
    EXPECT_EQ(lib_->CallU(FF_DEINSTANTIATE_GL, 0u, b), FF_SUCCESS);
    EXPECT_EQ(fxtest::TakeGLErrors(), "") << "in the second context";
  }
  ASSERT_TRUE(fxtest::MakeMainContextCurrent());
  // a still renders in the main context after b and its context's objects are gone.
  EXPECT_EQ(Frame(a, inputA, targetA, 50.0), FF_SUCCESS);
  EXPECT_EQ(lib_->CallU(FF_DEINSTANTIATE_GL, 0u, a), FF_SUCCESS);
}

}  // namespace
