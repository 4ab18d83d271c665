#include "tests/fuzz/PlugMainFuzz.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "host/FFGL.h"
#include "tests/support/GLObjectLedger.h"
#include "tests/support/GLTest.h"

extern "C" FFMixed FF_CALL plugMain(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instanceID);

namespace fxfuzz {
namespace {

void DefaultFailure(const std::string& what) {
  std::fprintf(stderr, "plugMain fuzz: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}
FailureHandler g_failure = DefaultFailure;

// Reads the input a little at a time; past the end every read gives 0.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Done() const { return at_ >= size_; }
  uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | U8();
    return v;
  }
  uint64_t U64() { return (static_cast<uint64_t>(U32()) << 32) | U32(); }
  bool Bit() { return (U8() & 1) != 0; }
  // Values a host might send, the hostile ones included.
  float Float() {
    static const float kValues[] = {0.f, 1.f, -1.f, 0.5f, 0.25f, 2.f, 1e-45f, -0.f, 1e30f, -1e30f, 20.f, 11.f,
                                    std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity()};
    const uint8_t pick = U8();
    if (pick < 200) return kValues[pick % (sizeof kValues / sizeof kValues[0])];
    float f;
    const uint32_t bits = U32();
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  double Double() {
    static const double kValues[] = {0.0, 16.6667, 1000.0, -5.0, 1e12, 0.5, 33.3333,
                                     std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::infinity()};
    return kValues[U8() % (sizeof kValues / sizeof kValues[0])];
  }
  // An index near the valid ones, or far away.
  uint32_t Index(uint32_t count) {
    const uint8_t pick = U8();
    if (pick < 180) return count ? pick % count : 0;
    if (pick < 220) return count + (pick & 3);
    if (pick < 240) return 0xFFFFFFFFu - (pick & 3);
    return U32();
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

struct Size {
  int w, h;
};
// Host framebuffers: made once, before the ledger starts.
const Size kTargetSizes[] = {{64, 48}, {200, 120}, {37, 91}, {1, 1}, {16, 1}, {8, 1024}, {16384, 64}};
// Viewports sent at instantiate and resize (no framebuffer behind them). The analysis fields are
// 480 texels wide whatever the output, and as high as the viewport's aspect makes them, so a
// frame costs about what its field set does (on the software renderer about 10 ms at 480x16,
// 200 ms at 480x360). The first four are the common ones, all with the smallest field set, 480x16
// (one field size also keeps the software renderer from compiling its programs again for other
// texture shapes); the rest (fields up to 480x1920) come now and then.
const Size kViewportSizes[] = {{64, 2},    {480, 16}, {32, 1},  {16384, 64}, {64, 48},       {1920, 1080},
                               {0, 0},     {1, 1},    {8, 1024}, {16384, 16384}, {1080, 1920}};
constexpr size_t kCommonViewports = 4;
constexpr size_t kViewportCount = sizeof kViewportSizes / sizeof kViewportSizes[0];

struct ParamFacts {
  FFUInt32 type = 0;
  float defaultValue = 0.f;
  RangeStruct range{0.f, 1.f};
  FFUInt32 elements = 0;
  std::string name;
};

struct Instance {
  FFInstanceID id = nullptr;
  std::vector<float> values;  // what GET_PARAMETER must answer
};

struct World {
  bool prepared = false;
  FFUInt32 numParams = 0;
  std::vector<ParamFacts> params;
  std::vector<std::unique_ptr<fxtest::Texture>> inputs;
  std::vector<std::unique_ptr<fxtest::HostTarget>> targets;
  GLuint neverBound = 0;  // a texture name that was never bound: no texture
  GLuint otherKinds[5] = {};  // real textures that are not 2D: 3D, cube map, 2D array, rectangle, multisample
  uint32_t moverFrame = 0;    // where the keyed mover's disc is
  std::vector<Instance> live;
  std::vector<FFInstanceID> stale;
  std::unique_ptr<fxtest::GLObjectLedger> ledger;
  FFInstanceID keeper = nullptr;
  Figures figures;
  // The host framebuffer and viewport bound around the current call.
  fxtest::HostTarget* current = nullptr;
  GLint viewport[4] = {0, 0, 1, 1};
  uint32_t lastCode = 0;
};
World* g_world = nullptr;

std::string Describe(const char* what, uint32_t code) {
  return std::string(what) + " (function code " + std::to_string(code) + ")";
}

void Fail(const std::string& what) { g_failure(what); }

void Expect(bool ok, const char* what) {
  if (!ok) Fail(Describe(what, g_world->lastCode));
}

FFMixed ValueIn(uint32_t v, uint64_t garbage) {
  FFMixed m;
  m.PointerValue = reinterpret_cast<void*>((garbage << 32) | v);
  return m;
}
FFMixed PointerIn(const void* p) {
  FFMixed m;
  m.PointerValue = const_cast<void*>(p);
  return m;
}
bool FailPointer(FFMixed r) { return r.UIntValue == FF_FAIL; }

// One plugMain call with the host's framebuffer and viewport around it; afterwards the GL state
// and errors are checked.
FFMixed Call(uint32_t code, FFMixed in, FFInstanceID id) {
  World& w = *g_world;
  w.lastCode = code;
  glBindFramebuffer(GL_FRAMEBUFFER, w.current->fbo);
  glViewport(w.viewport[0], w.viewport[1], w.viewport[2], w.viewport[3]);
  const FFMixed r = plugMain(code, in, id);
  w.figures.calls++;
  const std::string state = fxtest::CheckDefaultState(w.current->fbo, w.viewport);
  if (!state.empty()) Fail(Describe(("GL state left changed: " + state).c_str(), code));
  const std::string errors = fxtest::TakeGLErrors();
  if (!errors.empty()) Fail(Describe(("GL error left pending: " + errors).c_str(), code));
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return r;
}
FFUInt32 CallU(uint32_t code, FFMixed in, FFInstanceID id) { return Call(code, in, id).UIntValue; }

void UseTarget(Bytes& b) {
  World& w = *g_world;
  // The large ones are rare: they cost most of the time.
  const uint8_t pick = b.U8();
  size_t i = pick < 230 ? pick % 4 : 4 + pick % 3;
  w.current = w.targets[i].get();
  w.viewport[0] = w.viewport[1] = 0;
  w.viewport[2] = w.current->width;
  w.viewport[3] = w.current->height;
}

Size PickViewport(Bytes& b) {
  const uint8_t pick = b.U8();
  if (pick < 240) return kViewportSizes[pick % kCommonViewports];
  return kViewportSizes[kCommonViewports + pick % (kViewportCount - kCommonViewports)];
}

// True for a texture made as GL_TEXTURE_2D (the host's own check: it knows GL 4.5 here).
bool Is2DTexture(GLuint name) {
  if (!glIsTexture(name)) return false;
  GLint kind = 0;
  glGetTextureParameteriv(name, GL_TEXTURE_TARGET, &kind);
  return kind == GL_TEXTURE_2D;
}

// The keyed mover (input 3): an opaque disc on a transparent ground that moves a little with every
// frame drawn from it, so that "Person" scope finds an outline and motion, and debris is born.
void UploadMover(fxtest::Texture& t) {
  World& w = *g_world;
  const uint32_t f = w.moverFrame++;
  const float cx = t.width * (0.3f + 0.4f * static_cast<float>((f * 3) % 40) / 40.f);
  const float cy = t.height * 0.5f, r = t.height * 0.35f;
  std::vector<fxtest::RGBA> px(static_cast<size_t>(t.width) * t.height);
  for (int y = 0; y < t.height; ++y)
    for (int x = 0; x < t.width; ++x) {
      const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
      const bool in = dx * dx + dy * dy < r * r;
      px[static_cast<size_t>(y) * t.width + x] =
          in ? fxtest::RGBA{0.8f, 0.3f + 0.02f * static_cast<float>(x % 8), 0.2f, 1.f} : fxtest::RGBA{0.f, 0.f, 0.f, 0.f};
    }
  t.Upload(px);
}

// Which instance a call names: a live one, one deinstantiated before, a made-up value or none.
struct Pick {
  FFInstanceID id;
  Instance* live;
};
Pick PickInstance(Bytes& b) {
  World& w = *g_world;
  const uint8_t kind = b.U8() % 8;
  if (kind < 5 && !w.live.empty()) {
    Instance& in = w.live[kind % w.live.size()];
    return {in.id, &in};
  }
  if (kind == 5 && !w.stale.empty()) return {w.stale[b.U8() % w.stale.size()], nullptr};
  if (kind == 6) {
    const uint64_t v = b.U64();
    for (Instance& in : w.live)
      if (in.id == reinterpret_cast<FFInstanceID>(v)) return {in.id, &in};
    return {reinterpret_cast<FFInstanceID>(v), nullptr};
  }
  return {nullptr, nullptr};
}

float ModelSet(const ParamFacts& p, float v, float old) {
  if (!std::isfinite(v)) return old;
  if (p.type == FF_TYPE_OPTION) {
    float index = std::round(v);
    return std::min(std::max(index, 0.f), static_cast<float>(p.elements ? p.elements - 1 : 0));
  }
  return std::fmin(std::fmax(v, p.range.min), p.range.max);
}

void ForgetInstance(FFInstanceID id) {
  World& w = *g_world;
  auto it = std::find_if(w.live.begin(), w.live.end(), [id](const Instance& i) { return i.id == id; });
  if (it == w.live.end()) return;
  w.live.erase(it);
  if (w.stale.size() < 16) w.stale.push_back(id);
}

void CheckAccounts() {
  World& w = *g_world;
  if (!w.live.empty() || !w.ledger) return;
  w.figures.objectChecks++;
  if (w.ledger->LiveTotal() != 0)
    Fail("GL objects outlived every instance: " + w.ledger->Describe());
}

// --- the operations ------------------------------------------------------------------------

void OpLook(Bytes& b, Instance* fresh);

void OpInstantiate(Bytes& b) {
  World& w = *g_world;
  if (w.live.size() >= 3) return;
  UseTarget(b);
  const Size s = PickViewport(b);
  FFGLViewportStruct vp{b.U8() & 7u, b.U8() & 7u, static_cast<uint32_t>(s.w), static_cast<uint32_t>(s.h)};
  const bool null = b.U8() < 10;
  const FFMixed r = Call(FF_INSTANTIATE_GL, PointerIn(null ? nullptr : &vp), reinterpret_cast<FFInstanceID>(b.U64()));
  if (null) {
    Expect(FailPointer(r), "instantiate without a viewport did not fail");
    return;
  }
  Expect(r.PointerValue != nullptr, "instantiate answered a null pointer");
  if (FailPointer(r)) {
    Fail(Describe("instantiate failed", FF_INSTANTIATE_GL));
    return;
  }
  Instance in;
  in.id = r.PointerValue;
  for (const ParamFacts& p : w.params) in.values.push_back(p.defaultValue);
  w.live.push_back(in);
  w.figures.instances++;
  auto it = std::find(w.stale.begin(), w.stale.end(), in.id);
  if (it != w.stale.end()) w.stale.erase(it);  // the allocator gave the address out again
  // As a host does with a user's saved settings, a new instance often gets a look at once.
  if (b.Bit()) OpLook(b, &w.live.back());
}

void OpDeinstantiate(Bytes& b) {
  UseTarget(b);
  const Pick p = PickInstance(b);
  const FFUInt32 r = CallU(FF_DEINSTANTIATE_GL, ValueIn(b.U32(), b.U32()), p.id);
  Expect(r == (p.live ? FF_SUCCESS : FF_FAIL), "deinstantiate answered wrongly");
  if (p.live) {
    ForgetInstance(p.id);
    CheckAccounts();
  }
}

void OpProcess(Bytes& b) {
  World& w = *g_world;
  UseTarget(b);
  const Pick p = PickInstance(b);
  // The input: a host texture (the keyed mover most often), the name of no texture or of a
  // texture of another kind, or 0, with its sizes as sent or odd.
  FFGLTextureStruct tex{};
  const uint8_t which = b.U8() % 8;
  if (which < 5) {
    fxtest::Texture& t = *w.inputs[which < 2 ? 3 : which - 2];
    if (&t == w.inputs[3].get()) UploadMover(t);
    tex = {static_cast<FFUInt32>(t.width), static_cast<FFUInt32>(t.height), static_cast<FFUInt32>(t.hwWidth),
           static_cast<FFUInt32>(t.hwHeight), t.id};
  } else {
    const uint32_t names[] = {0u, w.neverBound, 0xFFFFFFFFu, 1u + b.U8() % 64u, w.otherKinds[b.U8() % 5]};
    tex = {16, 16, 16, 16, names[b.U8() % 5]};
  }
  switch (b.U8() % 8) {
    case 0: tex.Width = tex.Height = 0; break;
    case 1: tex.HardwareWidth = 0; break;
    case 2: tex.Width = tex.HardwareWidth * 2 + 1; break;  // larger than its texture
    case 3: tex.HardwareWidth = tex.HardwareHeight = 16384; break;
    default: break;
  }
  FFGLTextureStruct* list[2] = {&tex, &tex};
  ProcessOpenGLStruct frame{1, list, w.current->fbo};
  const uint8_t shape = b.U8() % 10;
  if (shape == 0) frame.numInputTextures = 0;
  if (shape == 1) frame.inputTextures = nullptr;
  if (shape == 2) list[0] = nullptr;
  if (shape == 3) frame.numInputTextures = 2;
  if (shape == 4) frame.numInputTextures = 0xFFFFFFFFu;  // only the first is read
  const bool nullStruct = shape == 5 && b.Bit();
  const bool usable = p.live && !nullStruct && frame.numInputTextures >= 1 && frame.inputTextures &&
                      list[0] && tex.Handle != 0 && tex.HardwareWidth != 0 && tex.HardwareHeight != 0 &&
                      Is2DTexture(tex.Handle);
  w.figures.processCalls++;
  const FFUInt32 r = CallU(FF_PROCESS_OPENGL, PointerIn(nullStruct ? nullptr : &frame), p.id);
  if (usable) {
    Expect(r == FF_SUCCESS, "a process call with a usable input failed");
  } else {
    Expect(r == FF_FAIL, "a process call without a usable input or instance succeeded");
  }
  if (r == FF_SUCCESS) {
    w.figures.framesDrawn++;
    auto value = [&](const char* name) {
      for (size_t i = 0; i < w.params.size(); ++i)
        if (w.params[i].name == name) return p.live->values[i];
      return 0.f;
    };
    if (value("Scope") >= 0.5f) w.figures.personFrames++;
    if (value("Material") >= 0.5f && value("Debris") > 0.f) w.figures.debrisFrames++;
  }
}

void OpSetParameter(Bytes& b) {
  World& w = *g_world;
  UseTarget(b);
  const Pick p = PickInstance(b);
  SetParameterStruct s{};
  s.ParameterNumber = b.Index(w.numParams);
  // Half the time a value a user could set (an option's entry, a point of the range), so that
  // frames see the effect's looks, both scopes, the render scales and every debris material;
  // else a hostile one.
  float v = 0.f;
  if (s.ParameterNumber < w.numParams && b.Bit()) {
    const ParamFacts& f = w.params[s.ParameterNumber];
    const uint8_t u = b.U8();
    v = f.type == FF_TYPE_OPTION ? static_cast<float>(u % std::max<FFUInt32>(f.elements, 1))
                                 : f.range.min + (f.range.max - f.range.min) * static_cast<float>(u) / 255.f;
  } else {
    v = b.Float();
  }
  s.NewParameterValue = ValueIn(FFFloatBits(v), b.U32());
  const bool null = b.U8() < 8;
  const FFUInt32 r = CallU(FF_SET_PARAMETER, PointerIn(null ? nullptr : &s), p.id);
  const bool valid = p.live && !null && s.ParameterNumber < w.numParams;
  if (!valid) {
    Expect(r == FF_FAIL, "a parameter set without instance, struct or valid index succeeded");
    return;
  }
  float& model = p.live->values[s.ParameterNumber];
  Expect(r == (std::isfinite(v) ? FF_SUCCESS : FF_FAIL), "a parameter set answered wrongly");
  model = ModelSet(w.params[s.ParameterNumber], v, model);
}

// A user choosing a look: several parameters of one instance set at once to values a user could
// choose, most often the ones that change which passes run (scope, key, debris, render scale).
void OpLook(Bytes& b, Instance* fresh = nullptr) {
  World& w = *g_world;
  UseTarget(b);
  const Pick p = fresh ? Pick{fresh->id, fresh} : PickInstance(b);
  static const char* const kLookParams[] = {"Scope", "Material", "Debris", "Render_Scale", "Mask_Source",
                                            "Studio_3D", "Inertia", "Collide", "Ground", "Edge_Smooth"};
  for (int n = 2 + b.U8() % 4; n > 0; --n) {
    uint32_t index = w.numParams;
    if (b.Bit()) {
      const char* name = kLookParams[b.U8() % (sizeof kLookParams / sizeof kLookParams[0])];
      for (uint32_t i = 0; i < w.numParams; ++i)
        if (w.params[i].name == name) index = i;
    }
    if (index >= w.numParams) index = b.U8() % std::max<FFUInt32>(w.numParams, 1);
    if (index >= w.numParams) return;
    const ParamFacts& f = w.params[index];
    const uint8_t u = b.U8();
    // Debris is mostly asked for in earnest when it is chosen.
    const float v = f.type == FF_TYPE_OPTION ? static_cast<float>(u % std::max<FFUInt32>(f.elements, 1))
                    : f.name == "Debris"     ? 0.5f + 0.5f * static_cast<float>(u) / 255.f
                                             : f.range.min + (f.range.max - f.range.min) * static_cast<float>(u) / 255.f;
    SetParameterStruct s{index, ValueIn(FFFloatBits(v), 0)};
    const FFUInt32 r = CallU(FF_SET_PARAMETER, PointerIn(&s), p.id);
    Expect(r == (p.live ? FF_SUCCESS : FF_FAIL), "a parameter set with a user's value answered wrongly");
    if (p.live) p.live->values[index] = ModelSet(f, v, p.live->values[index]);
  }
}

void OpGetParameter(Bytes& b) {
  World& w = *g_world;
  UseTarget(b);
  const Pick p = PickInstance(b);
  const uint32_t index = b.Index(w.numParams);
  const FFUInt32 r = CallU(FF_GET_PARAMETER, ValueIn(index, b.U32()), p.id);
  if (!p.live || index >= w.numParams) {
    Expect(r == FF_FAIL, "a parameter read without instance or valid index did not fail");
    return;
  }
  const float model = p.live->values[index];
  if (FFFloatBits(model) != r) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "parameter %u reads %g, the model says %g", index,
                  static_cast<double>(FFBitsFloat(r)), static_cast<double>(model));
    Fail(Describe(buf, FF_GET_PARAMETER));
  }
}

void OpDisplay(Bytes& b) {
  World& w = *g_world;
  UseTarget(b);
  const Pick p = PickInstance(b);
  const uint32_t index = b.Index(w.numParams);
  const FFMixed r = Call(FF_GET_PARAMETER_DISPLAY, ValueIn(index, b.U32()), p.id);
  if (!p.live) {
    Expect(FailPointer(r), "a display text without instance did not fail");
  } else if (index >= w.numParams) {
    Expect(r.PointerValue == nullptr, "a display text for a bad index was not null");
  } else {
    Expect(r.PointerValue != nullptr && !FailPointer(r), "no display text for a valid index");
    if (r.PointerValue) Expect(std::strlen(static_cast<const char*>(r.PointerValue)) <= 15, "display text too long");
  }
}

// Per-instance calls that store a value: time, beat, resize, host info, connect and the like.
void OpInstanceSetting(Bytes& b) {
  UseTarget(b);
  const Pick p = PickInstance(b);
  const bool null = b.U8() < 20;
  FFUInt32 r = 0;
  bool needsPointer = true;
  uint32_t code = 0;
  switch (b.U8() % 7) {
    case 0: {
      const double t = b.Double();
      code = FF_SET_TIME;
      r = CallU(code, PointerIn(null ? nullptr : &t), p.id);
      break;
    }
    case 1: {
      SetBeatinfoStruct s{b.Float(), b.Float()};
      code = FF_SET_BEATINFO;
      r = CallU(code, PointerIn(null ? nullptr : &s), p.id);
      break;
    }
    case 2: {
      const Size s = PickViewport(b);
      FFGLViewportStruct vp{0, 0, static_cast<uint32_t>(s.w), static_cast<uint32_t>(s.h)};
      code = FF_RESIZE;
      r = CallU(code, PointerIn(null ? nullptr : &vp), p.id);
      break;
    }
    case 3: {
      SetHostinfoStruct s{b.Bit() ? "host" : nullptr, b.Bit() ? "1.0" : nullptr};
      code = FF_SET_HOSTINFO;
      r = CallU(code, PointerIn(null ? nullptr : &s), p.id);
      break;
    }
    default: {
      const uint32_t codes[] = {FF_CONNECT, FF_DISCONNECT, FF_SET_SAMPLERATE};
      code = codes[b.U8() % 3];
      needsPointer = false;
      r = CallU(code, ValueIn(b.U32(), b.U32()), p.id);
      break;
    }
  }
  const bool ok = p.live && (!needsPointer || !null);
  Expect(r == (ok ? FF_SUCCESS : FF_FAIL), "a per-instance setting answered wrongly");
}

// Calls that take a parameter index or a capability code and no instance.
void OpGlobalQuery(Bytes& b) {
  World& w = *g_world;
  UseTarget(b);
  const uint32_t index = b.Index(w.numParams);
  const bool good = index < w.numParams;
  const uint64_t garbage = b.U32();
  // Hosts pass 0 for global calls; some pass a live instance or rubbish.
  const FFInstanceID id = b.U8() < 200 ? nullptr : PickInstance(b).id;
  switch (b.U8() % 12) {
    case 0: {
      const FFMixed r = Call(FF_GET_INFO, ValueIn(index, garbage), id);
      const auto* info = static_cast<const PluginInfoStruct*>(r.PointerValue);
      Expect(info && info->APIMajorVersion == 2 && info->APIMinorVersion == 1 && info->PluginType == FF_EFFECT,
             "plugin information wrong");
      break;
    }
    case 1:
      Expect(CallU(FF_GET_NUM_PARAMETERS, ValueIn(index, garbage), id) == w.numParams, "parameter count changed");
      break;
    case 2: {
      const FFMixed r = Call(FF_GET_PARAMETER_NAME, ValueIn(index, garbage), id);
      Expect(good ? r.PointerValue != nullptr : r.PointerValue == nullptr, "parameter name answered wrongly");
      break;
    }
    case 3: {
      const FFUInt32 r = CallU(FF_GET_PARAMETER_DEFAULT, ValueIn(index, garbage), id);
      Expect(r == (good ? FFFloatBits(w.params[index].defaultValue) : FF_FAIL), "parameter default wrong");
      break;
    }
    case 4: {
      const FFUInt32 r = CallU(FF_GET_PARAMETER_TYPE, ValueIn(index, garbage), id);
      Expect(r == (good ? w.params[index].type : FF_FAIL), "parameter type wrong");
      break;
    }
    case 5: {
      const uint32_t cap = b.U8() < 128 ? b.U8() % 20 : b.U32();
      const FFUInt32 r = CallU(FF_GET_PLUGIN_CAPS, ValueIn(cap, garbage), id);
      if (cap == FF_CAP_SET_TIME) Expect(r == FF_TRUE, "set-time capability not reported");
      else if (cap == FF_CAP_MINIMUM_INPUT_FRAMES || cap == FF_CAP_MAXIMUM_INPUT_FRAMES) Expect(r == 1, "input count wrong");
      else if (cap == FF_CAP_PROCESSOPENGL) Expect(r == FF_TRUE || r == FF_FALSE, "bad capability answer");
      else Expect(r == FF_FALSE, "an unknown capability answered other than false");
      break;
    }
    case 6:
      Expect(Call(FF_GET_EXTENDED_INFO, ValueIn(index, garbage), id).PointerValue != nullptr, "no extended info");
      break;
    case 7:
      Expect(CallU(FF_GET_PARAMETER_USAGE, ValueIn(index, garbage), id) == (good ? FFUInt32{FF_USAGE_STANDARD} : FFUInt32{FF_FAIL}),
             "parameter usage wrong");
      break;
    case 8: {
      GetRangeStruct s{index, {-7.f, -7.f}};
      const bool null = b.U8() < 20;
      const FFUInt32 r = CallU(FF_GET_RANGE, PointerIn(null ? nullptr : &s), id);
      if (null) Expect(r == FF_FAIL, "a range without struct did not fail");
      else if (good) Expect(r == FF_SUCCESS && s.range.min <= s.range.max, "range wrong");
      break;
    }
    case 9: {
      const uint32_t codes[] = {FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, FF_GET_NUM_ELEMENT_SEPARATORS};
      Expect(CallU(codes[b.U8() % 2], ValueIn(index, garbage), id) == 0, "extension or separator count not 0");
      break;
    }
    case 10:
      Expect(CallU(FF_GET_SEPARATOR_ELEMENT_INDEX, PointerIn(nullptr), id) == FF_FAIL, "separator index answered");
      break;
    default: {
      // Size only (no pixel buffer): success with a size, or failure with 0x0.
      GetThumbnailStruct s{77, 77, nullptr};
      const bool null = b.Bit();
      const FFUInt32 r = CallU(FF_GET_THUMBNAIL, PointerIn(null ? nullptr : &s), id);
      if (null) Expect(r == FF_FAIL, "a thumbnail without struct did not fail");
      else if (r == FF_SUCCESS) Expect(s.width > 0 && s.height > 0, "a thumbnail of no size");
      else Expect(r == FF_FAIL && s.width == 0 && s.height == 0, "a failed thumbnail left a size");
      break;
    }
  }
}

// Option elements, visibility and element counts, answered from an instance when one is named.
void OpElements(Bytes& b) {
  World& w = *g_world;
  UseTarget(b);
  const Pick p = PickInstance(b);
  // A non-zero id answers from that instance only if it lives; zero answers from the plugin.
  const bool answers = p.id == nullptr || p.live != nullptr;
  const uint32_t index = b.Index(w.numParams);
  const bool good = answers && index < w.numParams;
  const uint32_t element = b.U8() < 200 ? b.U8() % 14 : b.U32();
  const bool option = good && w.params[index].type == FF_TYPE_OPTION;
  const bool goodElement = good && (option ? element < w.params[index].elements : element == 0);
  const bool null = b.U8() < 15;
  switch (b.U8() % 5) {
    case 0: {
      GetParameterElementNameStruct s{index, element};
      const FFMixed r = Call(FF_GET_PARAMETER_ELEMENT_NAME, PointerIn(null ? nullptr : &s), p.id);
      if (null || !good || (option && !goodElement)) Expect(r.PointerValue == nullptr, "an element name for bad indexes");
      else if (option) Expect(r.PointerValue != nullptr, "no name for an option element");
      break;
    }
    case 1: {
      GetParameterElementValueStruct s{index, element};
      const FFUInt32 r = CallU(FF_GET_PARAMETER_ELEMENT_VALUE, PointerIn(null ? nullptr : &s), p.id);
      if (null || !goodElement) Expect(r == FF_FAIL, "an element value for bad indexes");
      else if (option) Expect(r == FFFloatBits(static_cast<float>(element)), "an option element's value is not its index");
      else Expect(r == FFFloatBits(w.params[index].defaultValue), "a range element's value is not the default");
      break;
    }
    case 2: {
      SetParameterElementValueStruct s{index, element, ValueIn(FFFloatBits(b.Float()), 0)};
      const FFUInt32 r = CallU(FF_SET_PARAMETER_ELEMENT_VALUE, PointerIn(null ? nullptr : &s), p.id);
      Expect(r == (p.live && !null && goodElement ? FF_SUCCESS : FF_FAIL), "an element value set answered wrongly");
      break;
    }
    case 3: {
      const FFUInt32 r = CallU(FF_GET_PRAMETER_VISIBILITY, ValueIn(index, b.U32()), p.id);
      Expect(r == (good ? 1u : FF_FAIL), "visibility wrong");
      break;
    }
    default: {
      const FFUInt32 r = CallU(FF_GET_NUM_PARAMETER_ELEMENTS, ValueIn(index, b.U32()), p.id);
      if (!good) Expect(r == FF_FAIL, "an element count for a bad index");
      else if (option) Expect(r == w.params[index].elements, "option element count changed");
      break;
    }
  }
}

// Group and display name: copies into the host's buffer, never past maxToWrite.
void OpStrings(Bytes& b) {
  World& w = *g_world;
  UseTarget(b);
  const Pick p = PickInstance(b);
  char buffer[64];
  std::memset(buffer, 0x5A, sizeof buffer);
  const uint32_t sizes[] = {0, 1, 2, 15, 16, 32};
  const uint32_t maxToWrite = sizes[b.U8() % 6];
  const bool nullAddress = b.U8() < 20, null = b.U8() < 15;
  GetStringStruct s{b.Index(w.numParams), {nullAddress ? nullptr : buffer + 8, maxToWrite}};
  const bool displayName = b.Bit();
  const uint32_t code = displayName ? FF_GET_PARAM_DISPLAY_NAME : FF_GET_PARAM_GROUP;
  const FFUInt32 r = CallU(code, PointerIn(null ? nullptr : &s), p.id);
  const bool ok = !null && !nullAddress && maxToWrite > 0 && s.parameterNumber < w.numParams &&
                  (!displayName || p.live);
  if (!displayName && !ok) Expect(r == FF_FAIL, "a group name with a bad struct succeeded");
  if (displayName) Expect(r == (ok ? FF_SUCCESS : FF_FAIL), "a display name answered wrongly");
  for (int i = 0; i < 8; ++i) Expect(buffer[i] == 0x5A, "wrote before the host's buffer");
  for (size_t i = 8 + maxToWrite; i < sizeof buffer; ++i) Expect(buffer[i] == 0x5A, "wrote past maxToWrite");
}

// Any code at all, with a value, a null pointer or a zeroed block big enough for every struct.
void OpRaw(Bytes& b) {
  UseTarget(b);
  const uint8_t pick = b.U8();
  const uint32_t code = pick < 200 ? pick % 64 : b.U32();
  const Pick p = PickInstance(b);
  alignas(16) unsigned char block[128] = {};
  FFMixed in;
  switch (b.U8() % 3) {
    case 0: in = ValueIn(b.U32(), b.U32()); break;
    case 1: in = PointerIn(nullptr); break;
    default: in = PointerIn(block); break;
  }
  // Codes that take a pointer read it only as the struct they expect; a value there would be a
  // host passing garbage, which no plugin survives.
  const bool pointerCode = code == FF_SET_PARAMETER || code == FF_PROCESS_OPENGL || code == FF_INSTANTIATE_GL ||
                           code == FF_SET_TIME || code == FF_RESIZE || code == FF_GET_PARAMETER_ELEMENT_NAME ||
                           code == FF_GET_PARAMETER_ELEMENT_VALUE || code == FF_SET_PARAMETER_ELEMENT_VALUE ||
                           code == FF_SET_BEATINFO || code == FF_SET_HOSTINFO || code == FF_GET_RANGE ||
                           code == FF_GET_THUMBNAIL || code == FF_GET_FILE_PARAMETER_EXTENSION ||
                           code == FF_GET_PARAMETER_EVENTS || code == FF_GET_SEPARATOR_ELEMENT_INDEX ||
                           code == FF_GET_PARAM_GROUP || code == FF_GET_PARAM_DISPLAY_NAME;
  if (pointerCode && in.PointerValue != nullptr && in.PointerValue != block) in = PointerIn(nullptr);
  // Codes that change the set of instances go through their own operations.
  if (code == FF_INSTANTIATE_GL || code == FF_DEINSTANTIATE_GL || code == FF_DEINITIALISE) return;
  const FFMixed r = Call(code, in, p.id);
  const bool known = code <= 51 && code != 1 && code != 3 && code != 11 && code != 12 && code != 14 &&
                     !(code >= 24 && code <= 30);
  if (!known) Expect(r.UIntValue == FF_FAIL, "an unknown or retired code did not fail");
  if (code == FF_ENABLE_PLUGIN_CAP) Expect(r.UIntValue == FF_FAIL, "a capability was enabled");
  const bool perInstance = code == FF_SET_PARAMETER || code == FF_GET_PARAMETER || code == FF_GET_INPUT_STATUS ||
                           code == FF_PROCESS_OPENGL || code == FF_SET_TIME || code == FF_CONNECT ||
                           code == FF_DISCONNECT || code == FF_RESIZE || code == FF_SET_PARAMETER_ELEMENT_VALUE ||
                           code == FF_SET_BEATINFO || code == FF_SET_HOSTINFO || code == FF_SET_SAMPLERATE ||
                           code == FF_GET_PARAMETER_EVENTS || code == FF_GET_PARAM_DISPLAY_NAME;
  if (perInstance && !p.live) Expect(r.UIntValue == FF_FAIL, "a per-instance call without a live instance did not fail");
  if (code == FF_GET_PARAMETER_DISPLAY && !p.live) Expect(FailPointer(r), "a display text without instance");
  if (code == FF_GET_INPUT_STATUS && p.live)
    Expect(r.UIntValue == (in.UIntValue == 0 ? FFUInt32{FF_INPUT_INUSE} : FFUInt32{FF_FAIL}), "input status wrong");
  if (code == FF_PROCESS_OPENGL && r.UIntValue == FF_SUCCESS) Fail("a process call without an input succeeded");
  if (code == FF_GET_PARAMETER_EVENTS && p.live && in.PointerValue == block)
    Expect(r.UIntValue == FF_SUCCESS && reinterpret_cast<GetParamEventsStruct*>(block)->numEvents == 0, "events");
  if (code == FF_SET_PARAMETER && p.live && in.PointerValue == block && r.UIntValue == FF_SUCCESS)
    p.live->values[0] = ModelSet(g_world->params[0], 0.f, p.live->values[0]);  // parameter 0 set to 0.0
  if (code == FF_SET_PARAMETER_ELEMENT_VALUE && p.live && in.PointerValue == block) {
    // (parameter 0, element 0): sets nothing
  }
}

void OpReinitialise(Bytes& b) {
  UseTarget(b);
  // A host that lets go of the plugin's global state while instances live, and starts again.
  Expect(CallU(FF_DEINITIALISE, ValueIn(0, b.U32()), nullptr) == FF_SUCCESS, "deinitialise failed");
  Expect(CallU(FF_INITIALISE_V2, ValueIn(0, b.U32()), nullptr) == FF_SUCCESS, "initialise failed");
  Expect(CallU(FF_INITIALISE, ValueIn(0, 0), nullptr) == FF_FAIL, "the 1.x initialise succeeded");
}

// An instance made, given a few frames and dropped again.
void OpChurn(Bytes& b) {
  World& w = *g_world;
  const size_t before = w.live.size();
  OpInstantiate(b);
  if (w.live.size() == before) return;
  const FFInstanceID id = w.live.back().id;
  for (int i = b.U8() % 3; i >= 0; --i) {
    fxtest::Texture& t = *w.inputs[0];
    FFGLTextureStruct tex{static_cast<FFUInt32>(t.width), static_cast<FFUInt32>(t.height),
                          static_cast<FFUInt32>(t.hwWidth), static_cast<FFUInt32>(t.hwHeight), t.id};
    FFGLTextureStruct* list[1] = {&tex};
    UseTarget(b);
    ProcessOpenGLStruct frame{1, list, w.current->fbo};
    w.figures.processCalls++;
    Expect(CallU(FF_PROCESS_OPENGL, PointerIn(&frame), id) == FF_SUCCESS, "a fresh instance's frame failed");
    w.figures.framesDrawn++;
  }
  Expect(CallU(FF_DEINSTANTIATE_GL, PointerIn(nullptr), id) == FF_SUCCESS, "deinstantiate of a fresh instance failed");
  ForgetInstance(id);
  CheckAccounts();
}


}  // namespace

void SetFailureHandler(FailureHandler handler) { g_failure = handler ? handler : DefaultFailure; }

bool Prepare() {
  if (g_world) return g_world->prepared;
  g_world = new World();
  World& w = *g_world;
  if (!fxtest::EnsureContext()) return false;
  // Pictures with structure, one in a larger texture, and a single pixel.
  auto picture = [](int pw, int ph) {
    std::vector<fxtest::RGBA> px(static_cast<size_t>(pw) * ph);
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x)
        px[static_cast<size_t>(y) * pw + x] = {x / float(pw), y / float(ph), ((x / 4 + y / 4) & 1) ? 1.f : 0.f, 1.f};
    return px;
  };
  w.inputs.emplace_back(new fxtest::Texture(fxtest::Texture::FromPixels(32, 24, picture(32, 24))));
  w.inputs.emplace_back(new fxtest::Texture(fxtest::Texture::FromPixels(33, 17, picture(33, 17), 64, 32)));
  w.inputs.emplace_back(new fxtest::Texture(fxtest::Texture::FromPixels(1, 1, picture(1, 1))));
  w.inputs.emplace_back(new fxtest::Texture(fxtest::Texture::FromPixels(48, 27, picture(48, 27))));
  glGenTextures(5, w.otherKinds);
  const GLenum kinds[5] = {GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_2D_ARRAY, GL_TEXTURE_RECTANGLE,
                           GL_TEXTURE_2D_MULTISAMPLE};
  for (int k = 0; k < 5; ++k) {
    glBindTexture(kinds[k], w.otherKinds[k]);
    if (kinds[k] == GL_TEXTURE_3D || kinds[k] == GL_TEXTURE_2D_ARRAY)
      glTexImage3D(kinds[k], 0, GL_RGBA8, 16, 16, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    else if (kinds[k] == GL_TEXTURE_CUBE_MAP)
      glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    else if (kinds[k] == GL_TEXTURE_RECTANGLE)
      glTexImage2D(kinds[k], 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    else
      glTexImage2DMultisample(kinds[k], 4, GL_RGBA8, 16, 16, GL_TRUE);
    glBindTexture(kinds[k], 0);
  }
  for (const Size& s : kTargetSizes) w.targets.emplace_back(new fxtest::HostTarget(s.w, s.h));
  glGenTextures(1, &w.neverBound);
  w.current = w.targets[0].get();
  w.viewport[2] = w.current->width;
  w.viewport[3] = w.current->height;

  if (CallU(FF_INITIALISE_V2, ValueIn(0, 0), nullptr) != FF_SUCCESS) return false;
  w.numParams = CallU(FF_GET_NUM_PARAMETERS, ValueIn(0, 0), nullptr);
  for (FFUInt32 i = 0; i < w.numParams; ++i) {
    ParamFacts f;
    f.type = CallU(FF_GET_PARAMETER_TYPE, ValueIn(i, 0), nullptr);
    f.defaultValue = FFBitsFloat(CallU(FF_GET_PARAMETER_DEFAULT, ValueIn(i, 0), nullptr));
    GetRangeStruct r{i, {0.f, 1.f}};
    CallU(FF_GET_RANGE, PointerIn(&r), nullptr);
    f.range = r.range;
    f.elements = CallU(FF_GET_NUM_PARAMETER_ELEMENTS, ValueIn(i, 0), nullptr);
    const FFMixed name = Call(FF_GET_PARAMETER_NAME, ValueIn(i, 0), nullptr);
    if (name.PointerValue) f.name.assign(static_cast<const char*>(name.PointerValue),
                                         strnlen(static_cast<const char*>(name.PointerValue), 16));
    w.params.push_back(f);
  }
  // The first instance loads the plugin's GL entry points, and it stays for the whole run
  // (unknown to the operations): it keeps the compiled programs cached, so that instantiate
  // does not compile every time. The ledger starts after it, and counts what fuzzed instances
  // make; the programs' own release is the clean-up test's business.
  FFGLViewportStruct vp{0, 0, 64, 48};
  const FFMixed id = Call(FF_INSTANTIATE_GL, PointerIn(&vp), nullptr);
  if (FailPointer(id)) return false;
  w.keeper = id.PointerValue;
  // One frame of the keeper at half size compiles the blit program, which fuzzed instances
  // would otherwise each compile again on their first reduced-size frame.
  for (FFUInt32 i = 0; i < w.numParams; ++i) {
    if (w.params[i].name != "Render_Scale") continue;
    SetParameterStruct half{i, ValueIn(FFFloatBits(3.f), 0)};
    CallU(FF_SET_PARAMETER, PointerIn(&half), w.keeper);
  }
  {
    fxtest::Texture& t = *w.inputs[0];
    FFGLTextureStruct tex{static_cast<FFUInt32>(t.width), static_cast<FFUInt32>(t.height),
                          static_cast<FFUInt32>(t.hwWidth), static_cast<FFUInt32>(t.hwHeight), t.id};
    FFGLTextureStruct* list[1] = {&tex};
    ProcessOpenGLStruct frame{1, list, w.current->fbo};
    if (CallU(FF_PROCESS_OPENGL, PointerIn(&frame), w.keeper) != FF_SUCCESS) return false;
  }
  w.ledger.reset(new fxtest::GLObjectLedger());
  w.prepared = true;
  return true;
}

void Run(const uint8_t* data, size_t size) {
  if (!g_world || !g_world->prepared) return;
  World& w = *g_world;
  w.figures.inputs++;
  w.figures.largestInput = std::max(w.figures.largestInput, size);
  Bytes b(data, size);
  int ops = 0;
  while (!b.Done() && ops++ < 400) {
    switch (b.U8() % 18) {
      case 0: OpInstantiate(b); break;
      case 1: OpDeinstantiate(b); break;
      case 2: case 3: case 4: OpProcess(b); break;
      case 5: case 6: OpSetParameter(b); break;
      case 7: OpGetParameter(b); break;
      case 8: OpDisplay(b); break;
      case 9: OpInstanceSetting(b); break;
      case 10: OpGlobalQuery(b); break;
      case 11: OpElements(b); break;
      case 12: OpStrings(b); break;
      case 13: OpRaw(b); break;
      case 14: OpChurn(b); break;
      case 16: OpLook(b); break;
      case 17: OpProcess(b); break;
      default:
        if (b.U8() < 16) OpReinitialise(b);
        else OpProcess(b);
        break;
    }
    if (w.ledger) w.figures.peakLiveObjects = std::max(w.figures.peakLiveObjects, w.ledger->LiveTotal());
  }
  // Whatever the input left alive goes, and then nothing may be left.
  uint8_t none = 0;
  Bytes rest(&none, 0);
  while (!w.live.empty()) {
    const FFInstanceID id = w.live.back().id;
    UseTarget(rest);
    Expect(CallU(FF_DEINSTANTIATE_GL, ValueIn(0, 0), id) == FF_SUCCESS, "deinstantiate at the end failed");
    ForgetInstance(id);
  }
  CheckAccounts();
}

const Figures& Totals() {
  static Figures none;
  return g_world ? g_world->figures : none;
}

void Finish() {
  if (!g_world) return;
  World& w = *g_world;
  w.ledger.reset();
  if (w.keeper) plugMain(FF_DEINSTANTIATE_GL, ValueIn(0, 0), w.keeper);
  if (w.neverBound) glDeleteTextures(1, &w.neverBound);
  glDeleteTextures(5, w.otherKinds);
  w.inputs.clear();
  w.targets.clear();
  plugMain(FF_DEINITIALISE, ValueIn(0, 0), nullptr);
  delete g_world;
  g_world = nullptr;
}

}  // namespace fxfuzz
