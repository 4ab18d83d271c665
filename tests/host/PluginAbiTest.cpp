// Bad calls through the exported plugMain of the built plugins: unknown codes, no instance,
// null pointers, indices out of range and frames without inputs must answer failure (or at
// least return) without crashing and without leaking GL state. Run for PassThrough and
// CellMarker; skipped while the plugins are not built.
#include "tests/host/HostTestUtil.h"
#include "tools/hostlib/GLDebug.h"
#include "tools/hostlib/GLStateChecker.h"
#include "tools/hostlib/HostTarget.h"
#include "tools/hostlib/PluginCallGuard.h"
#include "tools/hostlib/PluginInstance.h"
#include "tools/hostlib/PluginLibrary.h"

#include <GL/glew.h>

#include <memory>

namespace {

using fxhost::PluginLibrary;

// v fills the low 32 bits of the pointer and upper fills the high 32 bits. Value(3, 0xDEADBEEF)
// gives 0xDEADBEEF00000003, which lets tests check that only the low half is read.
FFMixed Value(FFUInt32 v, FFUInt32 upper = 0) {
  FFMixed m;
  m.PointerValue = reinterpret_cast<void*>((static_cast<uintptr_t>(upper) << 32) | v);
  return m;
}

// Parameterised by plugin name. SetUp checks for the plugin before making a GL context, then
// builds a 64x36 target and input, host defaults, the debug log and the call guard, and only then
// loads and initialises the plugin.
class PluginAbi : public hosttest::GLTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    path_ = hosttest::PluginPath(GetParam());
    FX_REQUIRE_PLUGIN(path_);
    GLTest::SetUp();
    std::string error;
    ASSERT_TRUE(target_.Create(64, 36, &error)) << error;
    ASSERT_TRUE(input_.Create(64, 36, 0, 0, &error)) << error;
    fxhost::ResetHostDefaults(target_.Fbo(), viewport_);
    // The guard gets the debug log only when installing it succeeded; otherwise it is given
    // nullptr.
    debug_ = log_.Install();
    guard_ = std::make_unique<fxhost::PluginCallGuard>(debug_ ? &log_ : nullptr);
    fxhost::SetPluginLogEcho(false);
    ASSERT_TRUE(lib_.Load(path_, &error)) << error;
    // The observer is attached before Initialise, so every later plugMain call goes through the
    // guard.
    lib_.SetObserver(guard_.get());
    ASSERT_EQ(lib_.Initialise(), FF_SUCCESS);
    ASSERT_TRUE(lib_.QueryParameters(&params_, &error)) << error;
  }
  void TearDown() override {
    // Nothing was loaded when SetUp skipped or failed before Load.
    if (!lib_.Loaded()) return;
    // The instance is deinstantiated before the guard's issues are read, so anything left behind
    // by deinstantiation is reported too.
    if (instance_) instance_->Deinstantiate();
    instance_.reset();
    // Nothing the plugin did may have left a GL error or a leak behind.
    if (guard_) {
      for (const auto& issue : guard_->Issues()) ADD_FAILURE() << issue.Describe();
    }
    // The observer is detached before Deinitialise, because the guard's issues have already been
    // reported.
    lib_.SetObserver(nullptr);
    EXPECT_EQ(lib_.Deinitialise(), FF_SUCCESS);
    lib_.Unload();
    fxhost::SetPluginLogEcho(true);
    input_.Release();
    target_.Release();
    log_.Uninstall();
    GLTest::TearDown();
  }

  // The instance is kept in instance_, so TearDown deinstantiates it. A failed Instantiate is only
  // an EXPECT, so callers check the returned id.
  FFInstanceID MakeInstance() {
    instance_ = std::make_unique<fxhost::PluginInstance>(&lib_);
    std::string error;
    EXPECT_TRUE(instance_->Instantiate(64, 36, target_.Fbo(), &error)) << error;
    return instance_->Id();
  }

  FFUInt32 Count() const { return static_cast<FFUInt32>(params_.size()); }

  std::string path_;
  fxhost::HostTarget target_;
  fxhost::InputTexture input_;
  // This viewport matches the 64x36 target and is what ResetHostDefaults restores.
  const GLint viewport_[4] = {0, 0, 64, 36};
  fxhost::GLDebugLog log_;
  bool debug_ = false;
  std::unique_ptr<fxhost::PluginCallGuard> guard_;
  PluginLibrary lib_;
  std::vector<fxhost::ParamInfo> params_;
  std::unique_ptr<fxhost::PluginInstance> instance_;
};

TEST_P(PluginAbi, InformationIsAnEffectOfApi21) {
  fxhost::PluginInfo info;
  std::string error;
  ASSERT_TRUE(lib_.QueryInfo(&info, &error)) << error;
  EXPECT_EQ(info.apiMajor, 2u);
  EXPECT_EQ(info.apiMinor, 1u);
  EXPECT_EQ(info.type, static_cast<uint32_t>(FF_EFFECT));
  EXPECT_EQ(info.id.size(), 4u);
  EXPECT_EQ(info.minInputs, 1u);
  EXPECT_EQ(info.maxInputs, 1u);
  EXPECT_FALSE(info.name.empty());
}

TEST_P(PluginAbi, UnknownAndRetiredCodesFail) {
  // Each code must answer FF_FAIL both without an instance and with a live one.
  const FFUInt32 codes[] = {1, 3, 11, 12, 14, 24, 25, 26, 27, 28, 29, 30, 52, 1000, 0xFFFFFFFFu};
  for (FFUInt32 code : codes) {
    EXPECT_EQ(lib_.Call(code, Value(0), nullptr).UIntValue, FF_FAIL) << "code " << code << " without instance";
  }
  const FFInstanceID id = MakeInstance();
  ASSERT_NE(id, nullptr);
  for (FFUInt32 code : codes) {
    EXPECT_EQ(lib_.Call(code, Value(0), id).UIntValue, FF_FAIL) << "code " << code << " with an instance";
  }
}

TEST_P(PluginAbi, PerInstanceCallsWithoutInstanceFail) {
  // Every struct is filled with plausible values, so only the missing instance can make these
  // calls fail.
  SetParameterStruct set{};
  set.NewParameterValue = Value(FFFloatBits(0.5f));
  FFGLTextureStruct tex = input_.Descriptor();
  FFGLTextureStruct* texList[1] = {&tex};
  ProcessOpenGLStruct frame{1, texList, target_.Fbo()};
  double time = 1.0;
  FFGLViewportStruct vp{0, 0, 64, 36};
  SetParameterElementValueStruct elem{};
  SetBeatinfoStruct beat{120.0f, 0.5f};
  SetHostinfoStruct host{"test", "1"};
  GetParamEventsStruct events{0, nullptr};
  char buffer[32] = {};
  GetStringStruct str{};
  str.stringBuffer.address = buffer;
  str.stringBuffer.maxToWrite = 16;
  // This call returns a pointer, so its failure is a fail pointer rather than FF_FAIL.
  EXPECT_TRUE(PluginLibrary::IsFailPointer(lib_.CallValue(FF_GET_PARAMETER_DISPLAY, 0, nullptr)));
  EXPECT_EQ(lib_.CallPointer(FF_SET_PARAMETER, &set, nullptr).UIntValue, FF_FAIL);
  EXPECT_EQ(lib_.CallValue(FF_GET_PARAMETER, 0, nullptr).UIntValue, FF_FAIL);
  EXPECT_EQ(lib_.CallValue(FF_GET_INPUT_STATUS, 0, nullptr).UIntValue, FF_FAIL);
  EXPECT_EQ(lib_.CallPointer(FF_PROCESS_OPENGL, &frame, nullptr).UIntValue, FF_FAIL);
  EXPECT_EQ(lib_.CallValue(FF_DEINSTANTIATE_GL, 0, nullptr).UIntValue, FF_FAIL);
  EXPECT_EQ(lib_.CallPointer(FF_SET_TIME, &time, nullptr).UIntValue, FF_FAIL);
  EXPECT_EQ(lib_.CallPointer(FF_RESIZE, &vp, nullptr).UIntValue, FF_FAIL);
  EXPECT_EQ(lib_.CallPointer(FF_SET_PARAMETER_ELEMENT_VALUE, &elem, nullptr).UIntValue, FF_FAIL);
  EXPECT_EQ(lib_.CallPointer(FF_SET_BEATINFO, &beat, nullptr).UIntValue, FF_FAIL);
  EXPECT_EQ(lib_.CallPointer(FF_SET_HOSTINFO, &host, nullptr).UIntValue, FF_FAIL);
  EXPECT_EQ(lib_.CallValue(FF_SET_SAMPLERATE, 48000, nullptr).UIntValue, FF_FAIL);
  EXPECT_EQ(lib_.CallPointer(FF_GET_PARAMETER_EVENTS, &events, nullptr).UIntValue, FF_FAIL);
  EXPECT_EQ(lib_.CallValue(FF_ENABLE_PLUGIN_CAP, FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION, nullptr).UIntValue, FF_FAIL);
  EXPECT_EQ(lib_.CallPointer(FF_GET_PARAM_DISPLAY_NAME, &str, nullptr).UIntValue, FF_FAIL);
}

TEST_P(PluginAbi, NullPointersFail) {
  const FFInstanceID id = MakeInstance();
  ASSERT_NE(id, nullptr);
  // Instantiate with a null viewport: a failure pointer, no instance.
  EXPECT_TRUE(PluginLibrary::IsFailPointer(lib_.CallPointer(FF_INSTANTIATE_GL, nullptr, nullptr)));
  const FFUInt32 pointerCodes[] = {FF_SET_PARAMETER,   FF_PROCESS_OPENGL,   FF_SET_TIME,
                                   FF_RESIZE,          FF_SET_PARAMETER_ELEMENT_VALUE,
                                   FF_SET_BEATINFO,    FF_GET_RANGE,
                                   FF_GET_THUMBNAIL,   FF_GET_PARAMETER_EVENTS,
                                   FF_GET_PARAMETER_ELEMENT_VALUE,      FF_GET_SEPARATOR_ELEMENT_INDEX,
                                   FF_GET_PARAM_GROUP, FF_GET_PARAM_DISPLAY_NAME};
  for (FFUInt32 code : pointerCodes) {
    EXPECT_EQ(lib_.CallPointer(code, nullptr, id).UIntValue, FF_FAIL) << fxhost::FunctionCodeName(code);
    // A process call may change GL state even when it fails, so host defaults are restored before
    // the next code is tried.
    if (code == FF_PROCESS_OPENGL) fxhost::ResetHostDefaults(target_.Fbo(), viewport_);
  }
  // Host information is optional and may be ignored altogether (fact sheet: "copy the strings
  // or ignore"), so a null struct only has to return.
  const FFUInt32 hostInfo = lib_.CallPointer(FF_SET_HOSTINFO, nullptr, id).UIntValue;
  EXPECT_TRUE(hostInfo == FF_SUCCESS || hostInfo == FF_FAIL) << hostInfo;
  EXPECT_TRUE(PluginLibrary::IsFailPointer(lib_.CallPointer(FF_GET_PARAMETER_ELEMENT_NAME, nullptr, id)));
  EXPECT_TRUE(PluginLibrary::IsFailPointer(lib_.CallPointer(FF_GET_FILE_PARAMETER_EXTENSION, nullptr, id)));
  // Text-parameter value: a null char* in the struct must not crash a float parameter either.
  if (!params_.empty()) {
    SetParameterStruct set{};
    set.ParameterNumber = 0;
    set.NewParameterValue.PointerValue = nullptr;
    // The result is not checked; the call only has to return.
    lib_.CallPointer(FF_SET_PARAMETER, &set, id);
  }
}

TEST_P(PluginAbi, IndicesOutOfRangeFail) {
  const FFInstanceID id = MakeInstance();
  ASSERT_NE(id, nullptr);
  // Count() is the first invalid index. Count() + 1 and 0xFFFFFFFF test further out, including the
  // largest unsigned value.
  for (FFUInt32 bad : {Count(), Count() + 1, 0xFFFFFFFFu}) {
    SCOPED_TRACE("index " + std::to_string(bad));
    EXPECT_TRUE(PluginLibrary::IsFailPointer(lib_.CallValue(FF_GET_PARAMETER_NAME, bad)));
    EXPECT_EQ(lib_.CallValue(FF_GET_PARAMETER_DEFAULT, bad).UIntValue, FF_FAIL);
    EXPECT_EQ(lib_.CallValue(FF_GET_PARAMETER_TYPE, bad).UIntValue, FF_FAIL);
    EXPECT_EQ(lib_.CallValue(FF_GET_NUM_PARAMETER_ELEMENTS, bad).UIntValue, FF_FAIL);
    EXPECT_EQ(lib_.CallValue(FF_GET_PARAMETER_USAGE, bad).UIntValue, FF_FAIL);
    EXPECT_EQ(lib_.CallValue(FF_GET_PRAMETER_VISIBILITY, bad).UIntValue, FF_FAIL);
    // For a bad index these two counts must answer 0 rather than FF_FAIL.
    EXPECT_EQ(lib_.CallValue(FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, bad).UIntValue, 0u);
    EXPECT_EQ(lib_.CallValue(FF_GET_NUM_ELEMENT_SEPARATORS, bad).UIntValue, 0u);
    EXPECT_EQ(lib_.CallValue(FF_GET_PARAMETER, bad, id).UIntValue, FF_FAIL);
    EXPECT_TRUE(PluginLibrary::IsFailPointer(lib_.CallValue(FF_GET_PARAMETER_DISPLAY, bad, id)));
    EXPECT_EQ(lib_.SetParameter(id, bad, 0.5f), FF_FAIL);
    GetParameterElementNameStruct en{bad, 0};
    // Called with no instance id, as a global query.
    EXPECT_TRUE(PluginLibrary::IsFailPointer(lib_.CallPointer(FF_GET_PARAMETER_ELEMENT_NAME, &en)));
    GetParameterElementValueStruct ev{bad, 0};
    EXPECT_EQ(lib_.CallPointer(FF_GET_PARAMETER_ELEMENT_VALUE, &ev).UIntValue, FF_FAIL);
    char buffer[32] = {};
    GetStringStruct str{};
    str.parameterNumber = bad;
    str.stringBuffer.address = buffer;
    str.stringBuffer.maxToWrite = 16;
    EXPECT_EQ(lib_.CallPointer(FF_GET_PARAM_DISPLAY_NAME, &str, id).UIntValue, FF_FAIL);
  }
  // Element indices past the end of an option list.
  for (const fxhost::ParamInfo& p : params_) {
    if (p.type != FF_TYPE_OPTION) continue;
    const FFUInt32 n = static_cast<FFUInt32>(p.elements.size());
    // n, the element count, is the first invalid element index of each option parameter.
    for (FFUInt32 bad : {n, 0xFFFFFFFFu}) {
      GetParameterElementNameStruct en{p.index, bad};
      EXPECT_TRUE(PluginLibrary::IsFailPointer(lib_.CallPointer(FF_GET_PARAMETER_ELEMENT_NAME, &en))) << p.name;
      GetParameterElementValueStruct ev{p.index, bad};
      EXPECT_EQ(lib_.CallPointer(FF_GET_PARAMETER_ELEMENT_VALUE, &ev).UIntValue, FF_FAIL) << p.name;
    }
  }
  // Input index past the one input.
  EXPECT_EQ(lib_.CallValue(FF_GET_INPUT_STATUS, 1, id).UIntValue, FF_FAIL);
}

TEST_P(PluginAbi, ValueInputsIgnoreTheUpperHalf) {
  // Each parameter's name and type must come out the same whether or not the upper half holds
  // junk.
  for (FFUInt32 i = 0; i < Count(); ++i) {
    const FFMixed clean = lib_.Call(FF_GET_PARAMETER_NAME, Value(i), nullptr);
    const FFMixed dirty = lib_.Call(FF_GET_PARAMETER_NAME, Value(i, 0xDEADBEEFu), nullptr);
    // Equal pointers mean the very same name string was returned.
    EXPECT_EQ(clean.PointerValue, dirty.PointerValue) << "parameter " << i;
    EXPECT_EQ(lib_.Call(FF_GET_PARAMETER_TYPE, Value(i), nullptr).UIntValue,
              lib_.Call(FF_GET_PARAMETER_TYPE, Value(i, 0xDEADBEEFu), nullptr).UIntValue);
  }
  // Junk in the upper half must not change the reported minimum input frame count of 1.
  EXPECT_EQ(lib_.Call(FF_GET_PLUGIN_CAPS, Value(FF_CAP_MINIMUM_INPUT_FRAMES, 0xFFFFFFFFu), nullptr).UIntValue, 1u);
}

TEST_P(PluginAbi, FramesWithoutInputsReturnWithoutLeaks) {
  const FFInstanceID id = MakeInstance();
  ASSERT_NE(id, nullptr);
  // Process before any time or beat (thumbnail scenario), with zero inputs, a null array and a
  // null entry: fail is fine, a crash or a leak is not (TearDown checks the guard).
  ProcessOpenGLStruct none{0, nullptr, target_.Fbo()};
  FFGLTextureStruct* nullEntry[1] = {nullptr};
  ProcessOpenGLStruct nullArray{1, nullptr, target_.Fbo()};
  ProcessOpenGLStruct withNullEntry{1, nullEntry, target_.Fbo()};
  // Host defaults are restored before each malformed frame, so each one starts from the same
  // state.
  for (const ProcessOpenGLStruct* frame : {&none, &nullArray, &withNullEntry}) {
    fxhost::ResetHostDefaults(target_.Fbo(), viewport_);
    const FFResult r = lib_.ProcessOpenGL(id, frame);
    EXPECT_TRUE(r == FF_FAIL || r == FF_SUCCESS) << r;
  }
  // And then a real frame still works.
  const FFGLTextureStruct tex = input_.Descriptor();
  // After the malformed frames, a frame with a real input must still succeed.
  EXPECT_EQ(instance_->Process(&tex, target_.Fbo()), FF_SUCCESS);
}

TEST_P(PluginAbi, ParametersStartAtTheirDefaults) {
  const FFInstanceID id = MakeInstance();
  ASSERT_NE(id, nullptr);
  for (const fxhost::ParamInfo& p : params_) {
    // Text parameters are skipped because their value is not float bits.
    if (p.isText) continue;
    // Comparing raw bits requires each parameter to start at exactly its reported default.
    EXPECT_EQ(lib_.GetParameter(id, p.index).UIntValue, FFFloatBits(p.defaultValue)) << p.name;
  }
}

// Each test name ends in the plugin name, so results show which plugin failed.
INSTANTIATE_TEST_SUITE_P(Plugins, PluginAbi, ::testing::Values("PassThrough", "CellMarker"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
