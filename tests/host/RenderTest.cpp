// The frame loop in-process: a strict render of PassThrough equals its input (plain, with an
// alpha key, with a larger hardware texture, from the keyed footage), resizing and the time
// options stay clean, and the GPU-free helpers (timing statistics, premultiplication, frame
// patterns, the test scene, the PNG encoder of the Windows build) do what they say.
#include "tests/host/HostTestUtil.h"
#include "tools/hostlib/Image.h"
#include "tools/hostlib/Render.h"
#include "tools/hostlib/TestScene.h"
#include "tools/hostlib/Video.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace {

// Pass-through samples the input at texel centres, so the output should be exact; one step of
// 8 bits is allowed for drivers that round the interpolated coordinates or the blend of
// neighbouring texels.
constexpr int kPassThroughTolerance = 1;

struct CompareAll {
  int worst = 0;
  int frames = 0;
  std::string where;
  void operator()(int frame, const fxhost::RgbaImage& in, const fxhost::RgbaImage& out) {
    ++frames;
    const fxhost::ImageDiff d = fxhost::CompareImages(in, out);
    if (d.maxDelta < 0) {
      worst = 1000;
      where = "size differs at frame " + std::to_string(frame);
      return;
    }
    if (d.maxDelta > worst) {
      worst = d.maxDelta;
      where = "frame " + std::to_string(frame) + " pixel (" + std::to_string(d.x) + ", " + std::to_string(d.y) +
              ") channel " + std::to_string(d.channel) + ": input " +
              std::to_string(in.At(d.x, d.y)[d.channel]) + ", output " + std::to_string(out.At(d.x, d.y)[d.channel]);
    }
  }
};

fxhost::RenderOptions PassThroughOptions() {
  fxhost::RenderOptions opt;
  opt.pluginPath = hosttest::PluginPath("PassThrough");
  opt.strict = true;
  return opt;
}

int Render(const fxhost::RenderOptions& opt, fxhost::RenderResult* result, std::string* log) {
  std::ostringstream out;
  const int code = fxhost::RunRender(opt, result, out);
  *log = out.str();
  return code;
}

TEST(HostRender, PassThroughStrict100FramesEqualsInput) {
  fxhost::RenderOptions opt = PassThroughOptions();
  FX_REQUIRE_PLUGIN(opt.pluginPath);
  opt.frames = 100;
  opt.width = 320;
  opt.height = 180;
  CompareAll cmp;
  opt.onFrame = std::ref(cmp);
  fxhost::RenderResult res;
  std::string log;
  ASSERT_EQ(Render(opt, &res, &log), fxhost::kExitOk) << log;
  EXPECT_EQ(res.framesRendered, 100);
  EXPECT_EQ(cmp.frames, 100);
  EXPECT_EQ(res.stateLeaks, 0u) << log;
  EXPECT_EQ(res.glErrors, 0u) << log;
  EXPECT_EQ(res.failedCalls, 0u) << log;
  EXPECT_LE(cmp.worst, kPassThroughTolerance) << cmp.where;
}

TEST(HostRender, PassThroughKeepsPremultipliedAlpha) {
  fxhost::RenderOptions opt = PassThroughOptions();
  FX_REQUIRE_PLUGIN(opt.pluginPath);
  opt.frames = 10;
  opt.width = 160;
  opt.height = 90;
  opt.sceneAlpha = true;
  CompareAll cmp;
  opt.onFrame = std::ref(cmp);
  fxhost::RenderResult res;
  std::string log;
  ASSERT_EQ(Render(opt, &res, &log), fxhost::kExitOk) << log;
  EXPECT_LE(cmp.worst, kPassThroughTolerance) << cmp.where;
}

TEST(HostRender, PassThroughHonoursMaxUVOfALargerHardwareTexture) {
  fxhost::RenderOptions opt = PassThroughOptions();
  FX_REQUIRE_PLUGIN(opt.pluginPath);
  opt.frames = 5;
  opt.width = 160;
  opt.height = 90;
  opt.inputHwWidth = 256;  // the unused part is magenta: a plugin ignoring maxUV shows it
  opt.inputHwHeight = 128;
  CompareAll cmp;
  opt.onFrame = std::ref(cmp);
  fxhost::RenderResult res;
  std::string log;
  ASSERT_EQ(Render(opt, &res, &log), fxhost::kExitOk) << log;
  EXPECT_LE(cmp.worst, kPassThroughTolerance) << cmp.where;
}

TEST(HostRender, PassThroughOfTheKeyedFootage) {
  fxhost::RenderOptions opt = PassThroughOptions();
  FX_REQUIRE_PLUGIN(opt.pluginPath);
  opt.inputPath = std::string(FX_SOURCE_DIR) + "/data/walkers-keyed-384x288.mkv";
  if (!hosttest::FileExists(opt.inputPath)) GTEST_SKIP() << "test footage not found";
  opt.frames = 12;
  CompareAll cmp;
  // What the pass-through drew is what the plugin was given: the clip's straight alpha arrives
  // premultiplied, the keyed-out background transparent, the people opaque.
  long transparent = 0, opaque = 0, notPremultiplied = 0;
  opt.onFrame = [&](int n, const fxhost::RgbaImage& in, const fxhost::RgbaImage& out) {
    cmp(n, in, out);
    for (size_t k = 0; k + 3 < out.pixels.size(); k += 4) {
      const int a = out.pixels[k + 3];
      transparent += a == 0;
      opaque += a == 255;
      notPremultiplied += out.pixels[k] > a + 1 || out.pixels[k + 1] > a + 1 || out.pixels[k + 2] > a + 1;
    }
  };
  fxhost::RenderResult res;
  std::string log;
  ASSERT_EQ(Render(opt, &res, &log), fxhost::kExitOk) << log;
  EXPECT_EQ(res.width, 384);
  EXPECT_EQ(res.height, 288);
  EXPECT_LE(cmp.worst, kPassThroughTolerance) << cmp.where;
  EXPECT_GT(transparent, 12L * 384 * 288 / 2) << "the keyed-out background";
  EXPECT_GT(opaque, 12L * 500) << "the people";
  EXPECT_EQ(notPremultiplied, 0);
}

TEST(HostRender, ResizeAndTimeOptionsStayClean) {
  fxhost::RenderOptions opt = PassThroughOptions();
  FX_REQUIRE_PLUGIN(opt.pluginPath);
  opt.frames = 6;
  opt.width = 96;
  opt.height = 54;
  opt.resizeFrame = 3;
  opt.resizeWidth = 128;
  opt.resizeHeight = 72;
  opt.timeUnit = fxhost::TimeUnit::Seconds;
  int lastWidth = 0;
  opt.onFrame = [&](int, const fxhost::RgbaImage&, const fxhost::RgbaImage& out) { lastWidth = out.width; };
  fxhost::RenderResult res;
  std::string log;
  ASSERT_EQ(Render(opt, &res, &log), fxhost::kExitOk) << log;
  EXPECT_EQ(lastWidth, 128);
  opt.resizeFrame = -1;
  opt.sendTime = false;
  opt.onFrame = nullptr;
  ASSERT_EQ(Render(opt, &res, &log), fxhost::kExitOk) << log;
}

TEST(HostRender, TimingReportsEveryFrame) {
  fxhost::RenderOptions opt = PassThroughOptions();
  FX_REQUIRE_PLUGIN(opt.pluginPath);
  opt.frames = 8;
  opt.width = 64;
  opt.height = 36;
  opt.timing = true;
  fxhost::RenderResult res;
  std::string log;
  ASSERT_EQ(Render(opt, &res, &log), fxhost::kExitOk) << log;
  EXPECT_EQ(res.processMs.size(), 8u);
  EXPECT_EQ(res.timing.frames, 5);  // 3 warm-up frames left out
  EXPECT_GT(res.timing.medianMs, 0.0);
}

// A strict CellMarker render of the built-in scene.
fxhost::RenderOptions CellMarkerOptions(int frames, int width, int height) {
  fxhost::RenderOptions opt;
  opt.pluginPath = hosttest::PluginPath("CellMarker");
  opt.strict = true;
  opt.frames = frames;
  opt.width = width;
  opt.height = height;
  return opt;
}

TEST(HostRender, CellMarkerStrictRenderIsClean) {
  const fxhost::RenderOptions opt = CellMarkerOptions(10, 160, 90);
  FX_REQUIRE_PLUGIN(opt.pluginPath);
  fxhost::RenderResult res;
  std::string log;
  EXPECT_EQ(Render(opt, &res, &log), fxhost::kExitOk) << log;
}

// A parameter set from a frame on takes effect at that frame and stays, and earlier frames are
// those of a run without it. The runs set Amount 0 (no boxes, whose layout follows the effect's
// own clock); Mix changes only the last blend, so the analysis behind each frame is the same in
// every run.
TEST(HostRender, SetAtChangesAParameterFromItsFrameOn) {
  fxhost::RenderOptions opt = CellMarkerOptions(5, 96, 54);
  FX_REQUIRE_PLUGIN(opt.pluginPath);
  opt.sets = {"Amount=0"};
  auto frames = [&](const fxhost::RenderOptions& o) {
    std::vector<fxhost::RgbaImage> out;
    fxhost::RenderOptions run = o;
    run.onFrame = [&](int, const fxhost::RgbaImage&, const fxhost::RgbaImage& picture) { out.push_back(picture); };
    fxhost::RenderResult res;
    std::string log;
    EXPECT_EQ(Render(run, &res, &log), fxhost::kExitOk) << log;
    return out;
  };
  const std::vector<fxhost::RgbaImage> plain = frames(opt);
  fxhost::RenderOptions unmixed = opt;
  unmixed.sets.push_back("Mix=0");
  const std::vector<fxhost::RgbaImage> none = frames(unmixed);
  fxhost::RenderOptions switched = opt;
  switched.setsAt = {"Mix=0@3"};
  const std::vector<fxhost::RgbaImage> both = frames(switched);
  ASSERT_EQ(plain.size(), 5u);
  ASSERT_EQ(none.size(), 5u);
  ASSERT_EQ(both.size(), 5u);
  EXPECT_GT(fxhost::CompareImages(plain[3], none[3]).maxDelta, 8) << "Mix 0 should show";
  for (size_t n = 0; n < 5; ++n) {
    const fxhost::RgbaImage& expected = n < 3 ? plain[n] : none[n];
    EXPECT_EQ(fxhost::CompareImages(expected, both[n]).maxDelta, 0) << "frame " << n;
  }

  fxhost::RenderResult res;
  std::string log;
  for (const char* bad : {"Mix=0", "Mix=0@", "Mix=0@x", "Mix=0@-1", "Nothing=1@2"}) {
    switched.setsAt = {bad};
    switched.onFrame = nullptr;
    EXPECT_EQ(Render(switched, &res, &log), fxhost::kExitBadInput) << bad;
  }
}

TEST(HostRender, BadOptionsFailWithAMessage) {
  fxhost::RenderOptions opt = PassThroughOptions();
  fxhost::RenderResult res;
  std::string log;
  opt.width = 0;
  opt.height = 10;
  EXPECT_EQ(Render(opt, &res, &log), fxhost::kExitBadInput);
  EXPECT_NE(log.find("size"), std::string::npos) << log;
  opt = PassThroughOptions();
  opt.pluginPath = "/nonexistent/Plugin.so";
  EXPECT_EQ(Render(opt, &res, &log), fxhost::kExitBadInput);
  EXPECT_NE(log.find("does not exist"), std::string::npos) << log;
}

// Every file a render is to write is tried before the first frame: a path that cannot be
// written is a bad command line (exit 2), no frame is rendered for it, and the trial leaves
// nothing behind.
TEST(HostRender, UnwritableOutputsAreRefusedBeforeTheFirstFrame) {
  const std::string plugin = hosttest::PluginPath("PassThrough");
  FX_REQUIRE_PLUGIN(plugin);
  const std::string dir = "/tmp/ffglhost_unwritable_" + std::to_string(getpid());
  ASSERT_EQ(hosttest::RunCommand("rm -rf " + hosttest::Quote(dir) + " && mkdir -p " +
                                 hosttest::Quote(dir + "/frames/f_0000.png") + " " + hosttest::Quote(dir + "/taken.png") +
                                 " " + hosttest::Quote(dir + "/clip.mp4") + " && touch " + hosttest::Quote(dir + "/plain"))
                .exitCode,
            0);
  struct Case {
    const char* what;
    std::string out, sheet;
    int frames;
    const char* message;
  };
  const Case cases[] = {
      {"PNG frames whose first file is a folder", dir + "/frames/f_%04d.png", "", 3, "is a directory"},
      {"one PNG frame that is a folder", dir + "/taken.png", "", 1, "is a directory"},
      {"PNG frames under a regular file", dir + "/plain/f_%04d.png", "", 3, "is a file"},
      {"PNG frames where no file can be made", "/proc/ffglhost_test_%04d.png", "", 3, "cannot write"},
      {"a video that is a folder", dir + "/clip.mp4", "", 3, "is a directory"},
      {"a contact sheet that is a folder", "", dir + "/taken.png", 3, "is a directory"},
      {"a contact sheet under a regular file", "", dir + "/plain/sheet.png", 3, "is a file"},
      {"good frames, bad contact sheet", dir + "/good/f_%04d.png", dir + "/taken.png", 3, "is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fxhost::RenderOptions opt = PassThroughOptions();
    opt.frames = c.frames;
    opt.width = 32;
    opt.height = 18;
    opt.outPath = c.out;
    opt.contactSheetPath = c.sheet;
    int called = 0;
    opt.onFrame = [&](int, const fxhost::RgbaImage&, const fxhost::RgbaImage&) { ++called; };
    fxhost::RenderResult res;
    std::string log;
    EXPECT_EQ(Render(opt, &res, &log), fxhost::kExitBadInput) << log;
    EXPECT_EQ(res.framesRendered, 0) << log;
    EXPECT_EQ(called, 0) << log;
    EXPECT_NE(res.error.find(c.message), std::string::npos) << res.error;
  }
  // The good frame pattern of the last case was tried and not left behind.
  EXPECT_FALSE(hosttest::FileExists(dir + "/good/f_0000.png"));
  // A file that is already there is tried without being changed: the frame is tried first, then
  // the contact sheet, which refuses the run.
  {
    std::FILE* f = std::fopen((dir + "/kept.png").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a picture yet", f);
    std::fclose(f);
    fxhost::RenderOptions opt = PassThroughOptions();
    opt.frames = 1;
    opt.width = 32;
    opt.height = 18;
    opt.outPath = dir + "/kept.png";
    opt.contactSheetPath = dir + "/taken.png";
    fxhost::RenderResult res;
    std::string log;
    EXPECT_EQ(Render(opt, &res, &log), fxhost::kExitBadInput) << log;
    EXPECT_EQ(hosttest::RunCommand("cat " + hosttest::Quote(dir + "/kept.png")).output, "not a picture yet");
  }
  hosttest::RunCommand("rm -rf " + hosttest::Quote(dir));
}

// --start skips input frames: the first frame rendered is input frame N, at host time N / fps.
TEST(HostRender, StartSkipsInputFrames) {
  fxhost::RenderOptions opt = PassThroughOptions();
  FX_REQUIRE_PLUGIN(opt.pluginPath);
  opt.width = 64;
  opt.height = 36;
  opt.frames = 2;
  opt.startFrame = 7;
  fxhost::TestSceneDesc desc;
  desc.width = opt.width;
  desc.height = opt.height;
  desc.fps = 30.0;
  const fxhost::TestScene scene(desc);
  int worst = 0;
  opt.onFrame = [&](int n, const fxhost::RgbaImage&, const fxhost::RgbaImage& out) {
    fxhost::RgbaImage expected;
    scene.Render(7 + n, &expected);
    fxhost::Premultiply(expected);
    worst = std::max(worst, fxhost::CompareImages(expected, out).maxDelta);
  };
  fxhost::RenderResult res;
  std::string log;
  ASSERT_EQ(Render(opt, &res, &log), fxhost::kExitOk) << log;
  EXPECT_EQ(res.framesRendered, 2);
  EXPECT_LE(worst, kPassThroughTolerance);
  opt.startFrame = -1;
  opt.onFrame = nullptr;
  EXPECT_EQ(Render(opt, &res, &log), fxhost::kExitBadInput);
}

// ---- GPU-free helpers ----

TEST(HostHelpers, TimingStatisticsSkipTheWarmUp) {
  const fxhost::TimingStats s = fxhost::ComputeTiming({100.0, 50.0, 40.0, 3.0, 1.0, 2.0, 4.0}, 3);
  EXPECT_EQ(s.frames, 4);
  EXPECT_DOUBLE_EQ(s.medianMs, 2.5);
  EXPECT_DOUBLE_EQ(s.meanMs, 2.5);
  EXPECT_DOUBLE_EQ(s.minMs, 1.0);
  EXPECT_DOUBLE_EQ(s.maxMs, 4.0);
  // Too few frames to skip any: all of them count.
  EXPECT_EQ(fxhost::ComputeTiming({5.0, 7.0}, 3).frames, 2);
}

TEST(HostHelpers, PremultiplyAndBack) {
  fxhost::RgbaImage img;
  img.Resize(3, 1);
  const uint8_t px[12] = {200, 100, 50, 255, 200, 100, 50, 128, 200, 100, 50, 0};
  std::copy(px, px + 12, img.pixels.begin());
  fxhost::Premultiply(img);
  EXPECT_EQ(img.pixels[0], 200);  // opaque: unchanged
  EXPECT_EQ(img.pixels[4], 100);  // 200 * 128 / 255, rounded
  EXPECT_EQ(img.pixels[8], 0);    // transparent: black
  fxhost::Unpremultiply(img);
  EXPECT_NEAR(img.pixels[4], 200, 2);
  EXPECT_EQ(img.pixels[7], 128);
}

TEST(HostHelpers, FramePatterns) {
  EXPECT_TRUE(fxhost::IsFramePattern("out/frame_%04d.png"));
  EXPECT_TRUE(fxhost::IsFramePattern("f%d.png"));
  EXPECT_FALSE(fxhost::IsFramePattern("out/frame.png"));
  EXPECT_FALSE(fxhost::IsFramePattern("out/%s.png"));
  EXPECT_FALSE(fxhost::IsFramePattern("%d_%d.png"));
  EXPECT_EQ(fxhost::ExpandFramePattern("out/frame_%04d.png", 7), "out/frame_0007.png");
  EXPECT_EQ(fxhost::ExpandFramePattern("100%%_%d.png", 3), "100%_3.png");
}

TEST(HostHelpers, TestSceneMovesOverAStillBackground) {
  fxhost::TestSceneDesc desc;
  desc.width = 160;
  desc.height = 90;
  fxhost::TestScene scene(desc);
  fxhost::RgbaImage a, b, a2;
  scene.Render(0, &a);
  scene.Render(15, &b);
  scene.Render(0, &a2);
  EXPECT_EQ(fxhost::CompareImages(a, a2).maxDelta, 0);  // deterministic
  EXPECT_GT(fxhost::CompareImages(a, b).maxDelta, 100);  // the discs moved
  // The corner is background in both (still).
  EXPECT_EQ(a.At(0, 0)[0], b.At(0, 0)[0]);
  desc.alphaKey = true;
  fxhost::TestScene keyed(desc);
  keyed.Render(0, &a);
  EXPECT_EQ(a.At(0, 0)[3], 0);  // transparent background
}

// The encoder the Windows host writes PNG with: libpng must read every byte back, whatever the
// size (one stored block or several, rows of odd length) and alpha.
TEST(HostHelpers, StoredPngReadsBackExactly) {
  const std::string path = "/tmp/ffglhost_stored_" + std::to_string(getpid()) + ".png";
  struct Size {
    int w, h;
  };
  // 190x100 is 76,100 bytes of image data: more than one 65,535-byte stored block.
  for (const Size size : {Size{1, 1}, Size{7, 3}, Size{190, 100}}) {
    fxhost::RgbaImage img;
    img.Resize(size.w, size.h);
    uint32_t state = 12345u;
    for (uint8_t& v : img.pixels) {
      state = state * 1664525u + 1013904223u;
      v = static_cast<uint8_t>(state >> 24);
    }
    const std::vector<uint8_t> file = fxhost::EncodeStoredPng(img);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), f), file.size());
    std::fclose(f);
    fxhost::RgbaImage back;
    std::string error;
    ASSERT_TRUE(fxhost::ReadPng(path, &back, &error)) << size.w << "x" << size.h << ": " << error;
    EXPECT_EQ(back.width, size.w);
    EXPECT_EQ(back.height, size.h);
    EXPECT_TRUE(back.pixels == img.pixels) << size.w << "x" << size.h;
  }
  std::remove(path.c_str());
}

}  // namespace
