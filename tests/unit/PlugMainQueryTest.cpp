// The global queries a host makes before it has any GL: the built plugins are loaded with dlopen
// and asked through plugMain. This program never makes a GL context, so every answer here is
// given with no context current.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/support/PluginLibrary.h"

namespace {
using fxtest::PluginLibrary;

struct ExpectedParam {
  const char* name;
  FFUInt32 type;
  float def, min, max;
  std::vector<const char*> entries;  // options only
};

// What the host must see for CellMarker, in host order.
const std::vector<ExpectedParam>& CellMarkerParams() {
  static const std::vector<ExpectedParam> params = {
      {"Desat", FF_TYPE_STANDARD, 0.7f, 0.f, 1.f, {}},
      {"Cell", FF_TYPE_STANDARD, 0.06f, 0.02f, 0.2f, {}},
      {"Threshold", FF_TYPE_STANDARD, 0.3f, 0.02f, 0.98f, {}},
      {"Amount", FF_TYPE_STANDARD, 0.75f, 0.f, 1.f, {}},
      {"Fill", FF_TYPE_STANDARD, 0.9f, 0.f, 1.f, {}},
      {"Glitch", FF_TYPE_STANDARD, 0.85f, 0.f, 1.f, {}},
      {"Lines", FF_TYPE_STANDARD, 0.7f, 0.f, 1.f, {}},
      {"Mono", FF_TYPE_STANDARD, 0.25f, 0.f, 1.f, {}},
      {"Rate", FF_TYPE_STANDARD, 4.f, 0.f, 20.f, {}},
      {"Motion_Sens", FF_TYPE_STANDARD, 0.6f, 0.f, 1.f, {}},
      {"Motion_Decay", FF_TYPE_STANDARD, 0.9f, 0.f, 0.99f, {}},
      {"Volume_3D", FF_TYPE_STANDARD, 0.f, 0.f, 1.f, {}},
      {"Mix", FF_TYPE_STANDARD, 1.f, 0.f, 1.f, {}},
      {"Studio_3D", FF_TYPE_STANDARD, 0.f, 0.f, 1.f, {}},
      {"Debris", FF_TYPE_STANDARD, 0.35f, 0.f, 1.f, {}},
      {"Collide", FF_TYPE_STANDARD, 1.f, 0.f, 1.f, {}},
      {"Ground", FF_TYPE_STANDARD, 1.f, 0.f, 1.f, {}},
      {"Material", FF_TYPE_OPTION, 0.f, 0.f, 11.f,
       {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light",
        "Sparks", "Sand Dust", "Digital"}},
      {"Edge_Smooth", FF_TYPE_STANDARD, 0.8f, 0.f, 1.f, {}},
      {"Inertia", FF_TYPE_STANDARD, 1.f, 0.f, 2.f, {}},
      {"Scope", FF_TYPE_OPTION, 0.f, 0.f, 1.f, {"Full Frame", "Person"}},
      {"Mask_Source", FF_TYPE_OPTION, 0.f, 0.f, 1.f, {"Alpha (QvoAlpha)", "Luma Key"}},
      {"Luma_Key", FF_TYPE_STANDARD, 0.12f, 0.f, 1.f, {}},
      {"Render_Scale", FF_TYPE_OPTION, 0.f, 0.f, 3.f, {"Auto", "Full", "75%", "50%"}},
  };
  return params;
}

float Bits(FFUInt32 u) { return FFBitsFloat(u); }

class PlugMainQueries : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cellMarker_ = new PluginLibrary("CellMarker.so");
    passThrough_ = new PluginLibrary("PassThrough.so");
  }
  static void TearDownTestSuite() {
    delete cellMarker_;
    delete passThrough_;
  }
  void SetUp() override {
    ASSERT_TRUE(cellMarker_->Loaded()) << cellMarker_->Error();
    ASSERT_TRUE(passThrough_->Loaded()) << passThrough_->Error();
  }
  const PluginLibrary& cm() { return *cellMarker_; }
  static PluginLibrary* cellMarker_;
  static PluginLibrary* passThrough_;
};
PluginLibrary* PlugMainQueries::cellMarker_ = nullptr;
PluginLibrary* PlugMainQueries::passThrough_ = nullptr;

TEST_F(PlugMainQueries, ExportsOnlyTheTwoEntryPoints) {
  EXPECT_NE(cm().Symbol("plugMain"), nullptr);
  EXPECT_NE(cm().Symbol("SetLogCallback"), nullptr);
  // Nothing of the framework leaks out of the library.
  EXPECT_EQ(cm().Symbol("_ZN6FXBase6RenderEP19ProcessOpenGLStruct"), nullptr);
  using SetLog = void (*)(PFNLog);
  auto setLog = reinterpret_cast<SetLog>(cm().Symbol("SetLogCallback"));
  ASSERT_NE(setLog, nullptr);
  setLog(nullptr);  // unregistering must be harmless
}

TEST_F(PlugMainQueries, InformationRecordByteForByte) {
  // Asked before FF_INITIALISE_V2, as some hosts do, and again after it.
  for (int round = 0; round < 2; ++round) {
    FFMixed r = cm().Call(FF_GET_INFO, 0u);
    ASSERT_NE(r.PointerValue, nullptr);
    unsigned char expected[sizeof(PluginInfoStruct)] = {};
    const FFUInt32 major = 2, minor = 1, type = FF_EFFECT;
    std::memcpy(expected + 0, &major, 4);
    std::memcpy(expected + 4, &minor, 4);
    std::memcpy(expected + 8, "K8Z3", 4);
    std::memcpy(expected + 12, "Qvo CellMarker", 14);  // 16-byte field, zero padded
    std::memcpy(expected + 28, &type, 4);
    EXPECT_EQ(std::memcmp(r.PointerValue, expected, sizeof expected), 0);
    if (round == 0) {
      ASSERT_EQ(cm().CallU(FF_INITIALISE_V2, 0u), FF_SUCCESS);
    }
  }
  // Calling the initialise twice breaks nothing.
  EXPECT_EQ(cm().CallU(FF_INITIALISE_V2, 0u), FF_SUCCESS);

  FFMixed ext = cm().Call(FF_GET_EXTENDED_INFO, 0u);
  ASSERT_NE(ext.PointerValue, nullptr);
  const auto* e = static_cast<const PluginExtendedInfoStruct*>(ext.PointerValue);
  // The plugin's version is the project's, the one the release archives are named after.
  EXPECT_EQ(e->PluginMajorVersion, unsigned{FX_PROJECT_VERSION_MAJOR});
  EXPECT_EQ(e->PluginMinorVersion, unsigned{FX_PROJECT_VERSION_MINOR});
  ASSERT_NE(e->Description, nullptr);
  ASSERT_NE(e->About, nullptr);
  EXPECT_STREQ(e->Description, "");
  EXPECT_STREQ(e->About, "");
  EXPECT_EQ(e->FreeFrameExtendedDataSize, 0u);
  EXPECT_EQ(e->FreeFrameExtendedDataBlock, nullptr);

  const auto* pt = static_cast<const PluginInfoStruct*>(passThrough_->Call(FF_GET_INFO, 0u).PointerValue);
  ASSERT_NE(pt, nullptr);
  EXPECT_NE(std::memcmp(pt->PluginUniqueID, "K8Z3", 4), 0) << "two plugins share an identifier";
  EXPECT_EQ(pt->APIMajorVersion, 2u);
  EXPECT_EQ(pt->APIMinorVersion, 1u);
}

TEST_F(PlugMainQueries, CapabilitiesAndLegacyCodes) {
  struct Cap {
    FFUInt32 code, answer;
  };
  const Cap caps[] = {{FF_CAP_MINIMUM_INPUT_FRAMES, 1}, {FF_CAP_MAXIMUM_INPUT_FRAMES, 1},
                      {FF_CAP_SET_TIME, 1},             {FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION, 0},
                      {FF_CAP_PROCESSOPENGL, 0},        {12345, 0}};
  for (const Cap& c : caps) {
    EXPECT_EQ(cm().CallU(FF_GET_PLUGIN_CAPS, c.code), c.answer) << "cap " << c.code;
    // Hosts leave the upper half of a 32-bit input uninitialised.
    EXPECT_EQ(cm().Call(FF_GET_PLUGIN_CAPS, c.code, nullptr, 0xDEADBEEFu).UIntValue, c.answer)
        << "cap " << c.code << " with garbage above";
  }
  // A 1.x host calls code 1 first and must be turned away; retired and unknown codes fail.
  for (FFUInt32 code : {1u, 3u, 11u, 12u, 14u, 24u, 30u, 52u, 1000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(cm().CallU(code, 0u), FF_FAIL) << "code " << code;
  }
}

TEST_F(PlugMainQueries, CellMarkerParameterTable) {
  const auto& want = CellMarkerParams();
  ASSERT_EQ(cm().CallU(FF_GET_NUM_PARAMETERS, 0u), want.size());
  std::set<std::string> seen;
  for (FFUInt32 i = 0; i < want.size(); ++i) {
    const ExpectedParam& w = want[i];
    SCOPED_TRACE(w.name);
    // Every indexed call answers the same with garbage in the upper half of the index.
    for (uint64_t garbage : {0ull, 0xA5A5A5A5ull}) {
      const auto* name = static_cast<const char*>(cm().Call(FF_GET_PARAMETER_NAME, i, nullptr, garbage).PointerValue);
      ASSERT_NE(name, nullptr);
      EXPECT_STREQ(name, w.name);
      EXPECT_LE(std::strlen(name), 16u);
      EXPECT_EQ(cm().Call(FF_GET_PARAMETER_TYPE, i, nullptr, garbage).UIntValue, w.type);
      EXPECT_EQ(Bits(cm().Call(FF_GET_PARAMETER_DEFAULT, i, nullptr, garbage).UIntValue), w.def);
      EXPECT_EQ(cm().Call(FF_GET_PARAMETER_USAGE, i, nullptr, garbage).UIntValue, FFUInt32{FF_USAGE_STANDARD});
      EXPECT_EQ(cm().Call(FF_GET_PRAMETER_VISIBILITY, i, nullptr, garbage).UIntValue, 1u);
    }
    seen.insert(w.name);

    GetRangeStruct range{i, {-7.f, -7.f}};
    ASSERT_EQ(cm().CallPtrU(FF_GET_RANGE, &range), FF_SUCCESS);
    EXPECT_EQ(range.range.min, w.min);
    EXPECT_EQ(range.range.max, w.max);
    EXPECT_GE(w.def, range.range.min);
    EXPECT_LE(w.def, range.range.max);

    const FFUInt32 elements = cm().CallU(FF_GET_NUM_PARAMETER_ELEMENTS, i);
    if (w.type == FF_TYPE_OPTION) {
      ASSERT_EQ(elements, w.entries.size());
      bool defaultIsAnEntry = false;
      for (FFUInt32 k = 0; k < elements; ++k) {
        GetParameterElementNameStruct en{i, k};
        EXPECT_STREQ(static_cast<const char*>(cm().CallPtr(FF_GET_PARAMETER_ELEMENT_NAME, &en).PointerValue),
                     w.entries[k]);
        GetParameterElementValueStruct ev{i, k};
        const float v = Bits(cm().CallPtrU(FF_GET_PARAMETER_ELEMENT_VALUE, &ev));
        EXPECT_EQ(v, static_cast<float>(k));
        defaultIsAnEntry = defaultIsAnEntry || v == w.def;
      }
      EXPECT_TRUE(defaultIsAnEntry);
      GetParameterElementNameStruct pastName{i, elements};
      EXPECT_EQ(cm().CallPtr(FF_GET_PARAMETER_ELEMENT_NAME, &pastName).PointerValue, nullptr);
      GetParameterElementValueStruct pastValue{i, elements};
      EXPECT_EQ(cm().CallPtrU(FF_GET_PARAMETER_ELEMENT_VALUE, &pastValue), FF_FAIL);
    } else {
      EXPECT_EQ(elements, 1u);
    }
  }
  EXPECT_EQ(seen.size(), want.size()) << "parameter names are not unique";

  // The scope defaults spelled as the host shows them.
  GetParameterElementNameStruct scopeDefault{20, 0};
  EXPECT_STREQ(static_cast<const char*>(cm().CallPtr(FF_GET_PARAMETER_ELEMENT_NAME, &scopeDefault).PointerValue),
               "Full Frame");
}

TEST_F(PlugMainQueries, BadGlobalCallsFailAndWriteNothing) {
  const FFUInt32 n = cm().CallU(FF_GET_NUM_PARAMETERS, 0u);
  for (FFUInt32 bad : {n, n + 1, 0xFFFFFFFFu}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(cm().Call(FF_GET_PARAMETER_NAME, bad).PointerValue, nullptr);
    EXPECT_EQ(cm().CallU(FF_GET_PARAMETER_DEFAULT, bad), FF_FAIL);
    EXPECT_EQ(cm().CallU(FF_GET_PARAMETER_TYPE, bad), FF_FAIL);
    EXPECT_EQ(cm().CallU(FF_GET_PARAMETER_USAGE, bad), FF_FAIL);
    EXPECT_EQ(cm().CallU(FF_GET_PRAMETER_VISIBILITY, bad), FF_FAIL);
    EXPECT_EQ(cm().CallU(FF_GET_NUM_PARAMETER_ELEMENTS, bad), FF_FAIL);
    GetRangeStruct range{bad, {0.f, 1.f}};
    EXPECT_EQ(cm().CallPtrU(FF_GET_RANGE, &range), FF_FAIL);
    EXPECT_EQ(range.range.min, 0.f);  // hosts keep their pre-filled range on failure
    EXPECT_EQ(range.range.max, 1.f);
    GetParameterElementNameStruct en{bad, 0};
    EXPECT_EQ(cm().CallPtr(FF_GET_PARAMETER_ELEMENT_NAME, &en).PointerValue, nullptr);
    GetParameterElementValueStruct ev{bad, 0};
    EXPECT_EQ(cm().CallPtrU(FF_GET_PARAMETER_ELEMENT_VALUE, &ev), FF_FAIL);
  }
  // Null structures.
  for (FFUInt32 code : {FF_GET_RANGE, FF_GET_PARAMETER_ELEMENT_VALUE, FF_GET_PARAM_GROUP}) {
    EXPECT_EQ(cm().CallPtrU(code, nullptr), FF_FAIL) << "code " << code;
  }
  EXPECT_EQ(cm().CallPtr(FF_GET_PARAMETER_ELEMENT_NAME, nullptr).PointerValue, nullptr);
  EXPECT_TRUE(PluginLibrary::FailedPointer(cm().CallPtr(FF_INSTANTIATE_GL, nullptr)));

  // A group query with a canary-filled buffer writes nothing (ungrouped) and maxToWrite 0 fails.
  char buffer[24];
  std::memset(buffer, '#', sizeof buffer);
  GetStringStruct group{0, {buffer, 8}};
  EXPECT_EQ(cm().CallPtrU(FF_GET_PARAM_GROUP, &group), FF_SUCCESS);
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'));
  group.stringBuffer.maxToWrite = 0;
  EXPECT_EQ(cm().CallPtrU(FF_GET_PARAM_GROUP, &group), FF_FAIL);

  // A plugin without a thumbnail: size 0 x 0 and failure, so that the host renders its own.
  GetThumbnailStruct none{160, 120, nullptr};
  EXPECT_EQ(passThrough_->CallPtrU(FF_GET_THUMBNAIL, &none), FF_FAIL);
  EXPECT_EQ(none.width, 0u);
  EXPECT_EQ(none.height, 0u);
}

// The host asks for the size (no buffer), allocates, then asks again with the buffer; all of it
// before any instance and with no GL context (this program has none).
TEST_F(PlugMainQueries, ThumbnailInTwoSteps) {
  EXPECT_EQ(cm().CallPtrU(FF_GET_THUMBNAIL, nullptr), FF_FAIL);

  GetThumbnailStruct size{7, 7, nullptr};
  ASSERT_EQ(cm().CallPtrU(FF_GET_THUMBNAIL, &size), FF_SUCCESS);
  ASSERT_EQ(size.width, 160u);
  ASSERT_EQ(size.height, 120u);

  // One byte off 4-byte alignment (hosts promise none), and a canary after the pixels.
  const size_t bytes = size_t{160} * 120 * 4;
  std::vector<unsigned char> storage(1 + bytes + 32, 0xA5);
  GetThumbnailStruct fill{0, 0, storage.data() + 1};
  ASSERT_EQ(cm().CallPtrU(FF_GET_THUMBNAIL, &fill), FF_SUCCESS);
  EXPECT_EQ(fill.width, 160u);
  EXPECT_EQ(fill.height, 120u);
  EXPECT_EQ(storage[0], 0xA5);
  for (size_t i = 1 + bytes; i < storage.size(); ++i) ASSERT_EQ(storage[i], 0xA5) << "written past the buffer";

  // 0xRRGGBBAA per pixel: opaque everywhere, and a picture, not a flat tile: dark ground, grey
  // picture and the white box outlines.
  std::set<FFUInt32> colours;
  int white = 0, dark = 0;
  for (size_t i = 0; i < bytes; i += 4) {
    FFUInt32 v = 0;
    std::memcpy(&v, storage.data() + 1 + i, 4);
    ASSERT_EQ(v & 0xFFu, 0xFFu) << "pixel " << i / 4 << " is not opaque";
    colours.insert(v);
    const FFUInt32 r = v >> 24, g = (v >> 16) & 0xFFu, b = (v >> 8) & 0xFFu;
    if (r > 230 && g > 230 && b > 230) ++white;
    if (r < 80 && g < 80 && b < 80) ++dark;
  }
  EXPECT_GT(colours.size(), 1000u);
  EXPECT_GT(white, 100);
  EXPECT_GT(dark, 100);

  // The answer does not change between calls (it is the host's cache key for the tile).
  std::vector<unsigned char> again(bytes);
  GetThumbnailStruct second{0, 0, again.data()};
  ASSERT_EQ(cm().CallPtrU(FF_GET_THUMBNAIL, &second), FF_SUCCESS);
  EXPECT_EQ(std::memcmp(again.data(), storage.data() + 1, bytes), 0);
}

TEST_F(PlugMainQueries, PerInstanceCodesWithInstanceZeroFail) {
  double t = 1.0;
  SetBeatinfoStruct beat{120.f, 0.5f};
  FFGLViewportStruct vp{0, 0, 64, 64};
  SetParameterStruct set{0, PluginLibrary::Value(FFFloatBits(0.5f))};
  float buffer[4] = {};
  GetStringStruct display{0, {reinterpret_cast<char*>(buffer), 8}};
  GetParamEventsStruct events{0, nullptr};
  ProcessOpenGLStruct frame{0, nullptr, 0};
  struct Call {
    FFUInt32 code;
    const void* arg;
  };
  const Call calls[] = {{FF_SET_PARAMETER, &set},   {FF_GET_PARAMETER, nullptr},
                        {FF_GET_INPUT_STATUS, nullptr}, {FF_PROCESS_OPENGL, &frame},
                        {FF_DEINSTANTIATE_GL, nullptr}, {FF_SET_TIME, &t},
                        {FF_CONNECT, nullptr},         {FF_DISCONNECT, nullptr},
                        {FF_RESIZE, &vp},              {FF_SET_BEATINFO, &beat},
                        {FF_SET_HOSTINFO, nullptr},    {FF_SET_SAMPLERATE, nullptr},
                        {FF_GET_PARAMETER_EVENTS, &events}, {FF_ENABLE_PLUGIN_CAP, nullptr},
                        {FF_GET_PARAM_DISPLAY_NAME, &display}};
  for (const Call& c : calls) {
    EXPECT_EQ(cm().CallPtrU(c.code, c.arg, nullptr), FF_FAIL) << "code " << c.code;
  }
  EXPECT_EQ(buffer[0], 0.f) << "a failed display-name call wrote into the host's buffer";
  // The display string without an instance is the failed pointer.
  EXPECT_TRUE(PluginLibrary::FailedPointer(cm().Call(FF_GET_PARAMETER_DISPLAY, 0u, nullptr)));
  // An instance id the plugin never handed out is no instance either.
  int notAnInstance = 0;
  EXPECT_EQ(cm().CallPtrU(FF_SET_TIME, &t, &notAnInstance), FF_FAIL);
  EXPECT_EQ(cm().CallU(FF_GET_PARAMETER, 0u, &notAnInstance), FF_FAIL);
  EXPECT_EQ(cm().CallU(FF_DEINSTANTIATE_GL, 0u, &notAnInstance), FF_FAIL);
}

TEST_F(PlugMainQueries, DeinitialiseThenQueriesStillWork) {
  ASSERT_EQ(cm().CallU(FF_INITIALISE_V2, 0u), FF_SUCCESS);
  EXPECT_EQ(cm().CallU(FF_DEINITIALISE, 0u), FF_SUCCESS);
  // The query instance is made again on the first query after de-initialisation.
  EXPECT_EQ(cm().CallU(FF_GET_NUM_PARAMETERS, 0u), CellMarkerParams().size());
  EXPECT_EQ(passThrough_->CallU(FF_GET_NUM_PARAMETERS, 0u), 0u);
  EXPECT_EQ(passThrough_->Call(FF_GET_PARAMETER_NAME, 0u).PointerValue, nullptr);
}

}  // namespace
