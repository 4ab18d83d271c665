// ffglhost as a subprocess: bad command lines and bad input give a message and a non-zero exit
// (never a crash), `info` prints the parameter table, the strict render of PassThrough to a
// video works end to end and a faulty plugin fails it, and `compare` applies its tolerance.
#include "tests/host/HostTestUtil.h"
#include "tools/hostlib/Image.h"
#include "tools/hostlib/PluginLibrary.h"
#include "tools/hostlib/Video.h"

#include <unistd.h>

#include <cmath>

namespace {

using hosttest::Quote;
using hosttest::RunHost;

// Expects ffglhost to exit with `code` and to say `message` somewhere.
void ExpectFailure(const std::string& args, int code, const std::string& message) {
  // RunCommand merges stderr into the output, so the message may come from either stream. An exit
  // code of -1 means ffglhost did not exit normally.
  const hosttest::CommandResult r = RunHost(args);
  EXPECT_EQ(r.exitCode, code) << "ffglhost " << args << "\n" << r.output;
  EXPECT_NE(r.output.find(message), std::string::npos)
      << "ffglhost " << args << "\nexpected '" << message << "' in:\n" << r.output;
}

// Every test skips when the ffglhost binary is missing. SetUp does not check that PassThrough
// exists, so each test that renders with plugin_ calls FX_REQUIRE_PLUGIN itself.
class HostCli : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!hosttest::FileExists(hosttest::HostPath())) GTEST_SKIP() << "ffglhost not built";
    plugin_ = hosttest::PluginPath("PassThrough");
  }
  std::string plugin_;
};

TEST_F(HostCli, BadCommandLines) {
  // Exit code 2 marks a bad command line. x.so never exists, so the expected messages show that
  // option errors are reported before the plugin file is checked.
  ExpectFailure("", 2, "no command given");
  ExpectFailure("frobnicate", 2, "unknown command");
  ExpectFailure("info", 2, "needs a plugin");
  ExpectFailure("render", 2, "--plugin");
  // 0x10, a width with no height, and -3x4 are each refused with a message naming --size.
  ExpectFailure("render --plugin x.so --size 0x10", 2, "--size");
  ExpectFailure("render --plugin x.so --size 640", 2, "--size");
  ExpectFailure("render --plugin x.so --size -3x4", 2, "--size");
  ExpectFailure("render --plugin x.so --frames 0", 2, "--frames");
  ExpectFailure("render --plugin x.so --frames many", 2, "--frames");
  ExpectFailure("render --plugin x.so --fps -1", 2, "--fps");
  ExpectFailure("render --plugin x.so --time-unit hours", 2, "--time-unit");
  ExpectFailure("render --plugin x.so --set NoEquals", 2, "Name=Value");
  ExpectFailure("render --plugin x.so --bogus", 2, "unknown option");
  // --out and --no-output together are refused as options that exclude each other.
  ExpectFailure("render --plugin x.so --out a.mp4 --no-output", 2, "exclude");
  ExpectFailure("info x.so --thumbnail", 2, "--thumbnail");
  ExpectFailure("thumbnail", 2, "needs a rendered frame");
  ExpectFailure("thumbnail f.png", 2, "--png, --source or both");
  ExpectFailure("thumbnail f.png --source t.cpp", 2, "go together");
  ExpectFailure("thumbnail /nonexistent/f.png --png t.png", 2, "f.png");
  // help is the only command in this list that is expected to succeed.
  EXPECT_EQ(RunHost("help").exitCode, 0);
}

TEST_F(HostCli, BadFiles) {
  // A missing file, a library without the plugMain export, a file that is not a shared library and
  // a directory each get their own message, all with exit 2.
  ExpectFailure("info /nonexistent/Plugin.so", 2, "does not exist");
  ExpectFailure("render --plugin /nonexistent/Plugin.so --no-output", 2, "does not exist");
  ExpectFailure("info " + Quote(FX_NOT_A_PLUGIN), 2, "exports no plugMain");
  ExpectFailure("info " + Quote(std::string(FX_SOURCE_DIR) + "/CMakeLists.txt"), 2, "cannot load plugin library");
  ExpectFailure("info " + Quote(FX_SOURCE_DIR), 2, "is a directory");
}

TEST_F(HostCli, BadInputAndOutput) {
  FX_REQUIRE_PLUGIN(plugin_);
  const std::string p = "render --plugin " + Quote(plugin_) + " --frames 2 --size 32x18 ";
  // p already renders 2 frames at 32x18, so each case differs only in its input or output option.
  ExpectFailure(p + "--input /nonexistent/clip.mp4 --no-output", 2, "does not exist");
  ExpectFailure(p + "--input " + Quote(std::string(FX_SOURCE_DIR) + "/CMakeLists.txt") + " --no-output", 2,
                "cannot open input");
  // With --frames 2, a single .png file name without a frame-number pattern is refused.
  ExpectFailure(p + "--out /tmp/ffglhost_test_frame.png", 2, "pattern");
  // The output directory is made when missing; under a regular file it cannot be.
  ExpectFailure(p + "--out " + Quote(std::string(FX_SOURCE_DIR) + "/CMakeLists.txt/sub/out.mp4"), 2,
                "cannot create the output directory");
  // An extension the host does not know names no container and is refused.
  ExpectFailure(p + "--out /tmp/ffglhost_test.unknownext", 2, "container");
  // An input size of 16x16 against the 32x18 render is refused with a message saying it is
  // smaller.
  ExpectFailure(p + "--input-hw 16x16 --no-output", 2, "smaller");
}

// Outputs of the other commands: a thumbnail or picture that cannot be written is refused with
// exit 2 before any work (info prints no table), as for render (RenderTest.cpp).
TEST_F(HostCli, UnwritableOutputsAreBadCommandLines) {
  const std::string cellMarker = hosttest::PluginPath("CellMarker");
  FX_REQUIRE_PLUGIN(cellMarker);
  // The process id in the directory name keeps runs started at the same time apart.
  const std::string dir = "/tmp/ffglhost_cli_out_" + std::to_string(getpid());
  // taken.png is made a directory and plain a regular file. Writing to taken.png, or to any path
  // under plain/, must then fail.
  ASSERT_EQ(hosttest::RunCommand("rm -rf " + Quote(dir) + " && mkdir -p " + Quote(dir + "/taken.png") + " && touch " +
                                 Quote(dir + "/plain"))
                .exitCode,
            0);
  // A frame to make thumbnails of.
  fxhost::RgbaImage frame;
  frame.Resize(40, 30);
  // Alpha, every fourth byte, is 255 and every other byte takes the low byte of its index.
  // Neighbouring pixels therefore differ, and a shifted crop would not match.
  for (size_t i = 0; i < frame.pixels.size(); ++i) frame.pixels[i] = static_cast<uint8_t>(i % 4u == 3u ? 255 : i);
  std::string error;
  ASSERT_TRUE(fxhost::WritePng(dir + "/frame.png", frame, &error)) << error;
  const std::string info = "info " + Quote(cellMarker) + " --thumbnail ";
  const std::string thumb = "thumbnail " + Quote(dir + "/frame.png") + " ";
  struct Case {
    std::string args;
    const char* message;
  };
  // The frame is 40x30. A width of 41 overruns it, and x 31 plus width 10 ends at 41, so both
  // reach outside. A zero width, a negative offset and a size with no offset fail as malformed
  // --crop values.
  const Case cases[] = {
      {info + Quote(dir + "/taken.png"), "is a directory"},
      {info + Quote(dir + "/plain/thumb.png"), "is a file"},
      {info + "/proc/ffglhost_test_thumb.png", "cannot write"},
      {thumb + "--png " + Quote(dir + "/taken.png"), "is a directory"},
      {thumb + "--png " + Quote(dir + "/plain/t.png"), "is a file"},
      {thumb + "--source " + Quote(dir + "/taken.png") + " --symbol kPicture", "is a directory"},
      {thumb + "--crop 41x30+0+0 --png " + Quote(dir + "/t.png"), "reaches outside"},
      {thumb + "--crop 10x10+31+0 --png " + Quote(dir + "/t.png"), "reaches outside"},
      {thumb + "--crop 0x10+0+0 --png " + Quote(dir + "/t.png"), "--crop"},
      {thumb + "--crop 10x10-1+0 --png " + Quote(dir + "/t.png"), "--crop"},
      {thumb + "--crop 10x10 --png " + Quote(dir + "/t.png"), "--crop"},
  };
  for (const Case& c : cases) {
    const hosttest::CommandResult r = RunHost(c.args);
    EXPECT_EQ(r.exitCode, 2) << "ffglhost " << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << "ffglhost " << c.args << "\n" << r.output;
    // If "parameters:" is absent, info was refused before it printed any table.
    EXPECT_EQ(r.output.find("parameters:"), std::string::npos) << "ffglhost " << c.args << "\n" << r.output;
  }
  // None of the refused thumbnail commands may leave t.png behind.
  EXPECT_FALSE(hosttest::FileExists(dir + "/t.png"));
  // A crop keeps the rectangle asked for, made opaque over black.
  const hosttest::CommandResult ok = RunHost(thumb + "--crop 10x5+30+25 --png " + Quote(dir + "/t.png"));
  ASSERT_EQ(ok.exitCode, 0) << ok.output;
  fxhost::RgbaImage cropped;
  ASSERT_TRUE(fxhost::ReadPng(dir + "/t.png", &cropped, &error)) << error;
  ASSERT_EQ(cropped.width, 10);
  ASSERT_EQ(cropped.height, 5);
  // The 10x5 crop at +30+25 covers x 30..39 and y 25..29, the frame's bottom-right corner. Every
  // source alpha is 255, so being made opaque over black changes nothing and all four channels
  // must match exactly.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 10; ++x)
      for (int ch = 0; ch < 4; ++ch)
        ASSERT_EQ(cropped.At(x, y)[ch], frame.At(30 + x, 25 + y)[ch]) << x << "," << y << " channel " << ch;
  hosttest::RunCommand("rm -rf " + Quote(dir));
}

TEST_F(HostCli, BadParameters) {
  FX_REQUIRE_PLUGIN(plugin_);
  // Use the plugin's own table to find a ranged and an option parameter.
  fxhost::PluginLibrary lib;
  std::string error;
  // Plugin log echo stays off while the table is read, so the plugin's logging stays out of the
  // test output. It is turned back on once the library is unloaded.
  fxhost::SetPluginLogEcho(false);
  ASSERT_TRUE(lib.Load(plugin_, &error)) << error;
  ASSERT_EQ(lib.Initialise(), FF_SUCCESS);
  std::vector<fxhost::ParamInfo> params;
  ASSERT_TRUE(lib.QueryParameters(&params, &error)) << error;
  lib.Deinitialise();
  lib.Unload();
  fxhost::SetPluginLogEcho(true);

  const std::string p = "render --plugin " + Quote(plugin_) + " --frames 1 --size 32x18 --no-output ";
  ExpectFailure(p + "--set No_Such_Parameter=1", 2, "unknown parameter");
  for (const fxhost::ParamInfo& q : params) {
    if (q.type == FF_TYPE_STANDARD && q.hasRange) {
      // max + 1 + |max| is always above max, even for zero or negative maxima: max -2 gives 1 and
      // max 1 gives 3. Only the first ranged standard parameter is tested, because of the break.
      ExpectFailure(p + "--set " + Quote(q.name + "=" + std::to_string(q.max + 1.0f + std::abs(q.max))), 2, "out of range");
      ExpectFailure(p + "--set " + Quote(q.name + "=abc"), 2, "not a number");
      // The parameter's own minimum must be accepted with exit 0.
      EXPECT_EQ(RunHost(p + "--set " + Quote(q.name + "=" + std::to_string(q.min))).exitCode, 0);
      break;
    }
  }
  for (const fxhost::ParamInfo& q : params) {
    if (q.type == FF_TYPE_OPTION && !q.elements.empty()) {
      // Quote keeps the spaced value as one argument, so the refusal comes from the option lookup
      // and not from argument splitting.
      ExpectFailure(p + "--set " + Quote(q.name + "=No Such Entry"), 2, "unknown option");
      // The last element name of the first option parameter must be accepted even under --strict.
      const hosttest::CommandResult ok = RunHost(p + "--strict --set " + Quote(q.name + "=" + q.elements.back().name));
      EXPECT_EQ(ok.exitCode, 0) << ok.output;
      break;
    }
  }
}

TEST_F(HostCli, InfoPrintsTheParameterTable) {
  // A plugin that is not built is skipped with continue instead of failing the test.
  for (const char* name : {"PassThrough", "CellMarker"}) {
    SCOPED_TRACE(name);
    const std::string plugin = hosttest::PluginPath(name);
    if (!hosttest::FileExists(plugin)) continue;
    const hosttest::CommandResult r = RunHost("info " + Quote(plugin) + " --strict");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The labels are padded to one column, so the expected text includes the spaces, as in "api
    // version:  2.1".
    for (const char* field : {"id:", "name:", "api version:  2.1", "type:         effect", "version:",
                              "description:", "about:", "inputs:       1..1", "parameters:"}) {
      EXPECT_NE(r.output.find(field), std::string::npos) << field << "\n" << r.output;
    }
    fxhost::PluginLibrary lib;
    std::string error;
    fxhost::SetPluginLogEcho(false);
    ASSERT_TRUE(lib.Load(plugin, &error)) << error;
    ASSERT_EQ(lib.Initialise(), FF_SUCCESS);
    std::vector<fxhost::ParamInfo> params;
    ASSERT_TRUE(lib.QueryParameters(&params, &error));
    lib.Deinitialise();
    lib.Unload();
    fxhost::SetPluginLogEcho(true);
    // The printed count must match the count read directly through the library.
    EXPECT_NE(r.output.find("parameters:   " + std::to_string(params.size())), std::string::npos) << r.output;
    if (!params.empty()) {
      for (const char* column : {"display name", "type", "range", "default", "options"})
        EXPECT_NE(r.output.find(column), std::string::npos) << column << "\n" << r.output;
    }
    // One table row per parameter: its index, then its name.
    for (const fxhost::ParamInfo& q : params) {
      // Indices below 10 get three spaces and the rest get two. Index 7 gives "7   Name" and index
      // 12 gives "12  Name", so the names line up.
      const std::string row = std::to_string(q.index) + std::string(q.index < 10 ? 3 : 2, ' ') + q.name;
      EXPECT_NE(r.output.find(row), std::string::npos) << row << "\n" << r.output;
      if (q.type == FF_TYPE_OPTION) {
        for (const fxhost::ParamElement& e : q.elements) EXPECT_NE(r.output.find("=" + e.name), std::string::npos) << e.name;
      }
    }
    // Without GL the display names are "-".
    const hosttest::CommandResult noGl = RunHost("info --no-gl " + Quote(plugin));
    EXPECT_EQ(noGl.exitCode, 0) << noGl.output;
  }
}

TEST_F(HostCli, StrictRenderToVideo) {
  FX_REQUIRE_PLUGIN(plugin_);
  const std::string out = "/tmp/ffglhost_test_" + std::to_string(getpid()) + ".mp4";
  // 100 frames at 320x180 are written to an mp4 file. Reading it back checks the size and the
  // frame count.
  const hosttest::CommandResult r =
      RunHost("render --plugin " + Quote(plugin_) + " --frames 100 --size 320x180 --strict --out " + Quote(out));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  fxhost::VideoReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(out, &error)) << error;
  EXPECT_EQ(reader.Width(), 320);
  EXPECT_EQ(reader.Height(), 180);
  int frames = 0;
  fxhost::RgbaImage img;
  while (reader.Read(&img, 0, 0, &error)) ++frames;
  EXPECT_TRUE(error.empty()) << error;
  EXPECT_EQ(frames, 100);
  reader.Close();
  unlink(out.c_str());
}

TEST_F(HostCli, PngFramesAndTimingLine) {
  FX_REQUIRE_PLUGIN(plugin_);
  const std::string dir = "/tmp/ffglhost_png_" + std::to_string(getpid());
  ASSERT_EQ(hosttest::RunCommand("mkdir -p " + Quote(dir)).exitCode, 0);
  // With the %03d pattern, frames 0..2 become f_000.png to f_002.png, and the first and last are
  // checked.
  const hosttest::CommandResult r = RunHost("render --plugin " + Quote(plugin_) +
                                          " --frames 3 --size 48x27 --scene-alpha --strict --out " +
                                          Quote(dir + "/f_%03d.png"));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(hosttest::FileExists(dir + "/f_000.png"));
  EXPECT_TRUE(hosttest::FileExists(dir + "/f_002.png"));
  hosttest::RunCommand("rm -rf " + Quote(dir));
  const hosttest::CommandResult t =
      RunHost("render --plugin " + Quote(plugin_) + " --size 64x36 --frames 10 --timing --no-output");
  ASSERT_EQ(t.exitCode, 0) << t.output;
  EXPECT_NE(t.output.find("timing: median_ms="), std::string::npos) << t.output;
  // The timing line is expected to report 7 of the 10 rendered frames.
  EXPECT_NE(t.output.find("frames=7"), std::string::npos) << t.output;
}

TEST_F(HostCli, StrictRenderFailsOnAFaultyPlugin) {
  // The faulty plugin must fail a strict render with exit 1, and the report must name both
  // GL_INVALID_ENUM and GL_SCISSOR_TEST.
  FX_REQUIRE_PLUGIN(FX_FAULTY_PLUGIN);
  const std::string args = "render --plugin " + Quote(FX_FAULTY_PLUGIN) + " --size 64x36 --frames 2 --no-output";
  const hosttest::CommandResult strict = RunHost(args + " --strict");
  EXPECT_EQ(strict.exitCode, 1) << strict.output;
  EXPECT_NE(strict.output.find("GL_INVALID_ENUM"), std::string::npos) << strict.output;
  EXPECT_NE(strict.output.find("GL_SCISSOR_TEST"), std::string::npos) << strict.output;
  // Without --strict the same findings are warnings.
  const hosttest::CommandResult lenient = RunHost(args);
  EXPECT_EQ(lenient.exitCode, 0) << lenient.output;
  EXPECT_NE(lenient.output.find("warning: "), std::string::npos) << lenient.output;
}

TEST_F(HostCli, CompareAppliesTheTolerance) {
  const std::string dir = "/tmp/ffglhost_compare_" + std::to_string(getpid());
  ASSERT_EQ(hosttest::RunCommand("mkdir -p " + Quote(dir)).exitCode, 0);
  // a: 20x10 opaque gradient; b: the same with one pixel of 200 off by 5 in green; small: 10x10.
  fxhost::RgbaImage a, small;
  // Red is 10x (0..190), green is 20y (0..180) and blue is 128, so no channel reaches 255 and
  // adding 5 cannot wrap.
  a.Resize(20, 10);
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      uint8_t* p = a.Row(y) + 4 * x;
      p[0] = static_cast<uint8_t>(10 * x);
      p[1] = static_cast<uint8_t>(20 * y);
      p[2] = 128;
      p[3] = 255;
    }
  fxhost::RgbaImage b = a;
  // This changes the green of pixel (3,4) from 20*4 = 80 to 85, and that pixel is the only
  // difference between a and b.
  b.Row(4)[4 * 3 + 1] += 5;
  // small keeps the contents Resize gives it, because only its size matters to the check.
  small.Resize(10, 10);
  std::string error;
  ASSERT_TRUE(fxhost::WritePng(dir + "/a.png", a, &error)) << error;
  ASSERT_TRUE(fxhost::WritePng(dir + "/b.png", b, &error)) << error;
  ASSERT_TRUE(fxhost::WritePng(dir + "/small.png", small, &error)) << error;
  // A two-frame sequence whose second frame differs.
  ASSERT_TRUE(fxhost::WritePng(dir + "/s_0.png", a, &error)) << error;
  ASSERT_TRUE(fxhost::WritePng(dir + "/s_1.png", a, &error)) << error;
  ASSERT_TRUE(fxhost::WritePng(dir + "/t_0.png", a, &error)) << error;
  ASSERT_TRUE(fxhost::WritePng(dir + "/t_1.png", b, &error)) << error;

  const std::string A = Quote(dir + "/a.png"), B = Quote(dir + "/b.png");
  struct Case {
    std::string args;
    int code;
  };
  // Exit 0 means a match, 1 means outside the limits and 2 means bad arguments or an unreadable
  // file. One pixel in 20x10 = 200 is 0.5%, so 99.5 passes and 99.6 fails. The mean is 5 over 800
  // channels = 0.00625, which lies between the two --mean limits.
  const Case cases[] = {
      {A + " " + A, 0},
      {A + " " + B, 1},                                    // exact by default
      {A + " " + B + " --tolerance 5", 0},                  // the one pixel is within 5
      {A + " " + B + " --tolerance 4", 1},                  // ... not within 4
      {A + " " + B + " --tolerance 4 --within 99.5", 0},    // 199 of 200 pixels match
      {A + " " + B + " --tolerance 4 --within 99.6", 1},
      {A + " " + B + " --tolerance 5 --mean 0.001", 1},     // mean 5 / 800 channels
      {A + " " + B + " --tolerance 5 --mean 0.01", 0},
      {A + " " + Quote(dir + "/small.png"), 1},             // sizes differ
      {A + " " + Quote(dir + "/missing.png"), 2},
      {A, 2},
      {A + " " + B + " --tolerance 300", 2},
      {A + " " + B + " --within 101", 2},
      {A + " " + B + " --frames 2", 2},                     // two frames need patterns
      {A + " " + B + " --diff " + Quote(dir), 2},           // a difference picture it cannot write
      {Quote(dir + "/s_%d.png") + " " + Quote(dir + "/t_%d.png") + " --frames 1", 0},
      {Quote(dir + "/s_%d.png") + " " + Quote(dir + "/t_%d.png") + " --frames 2", 1},
  };
  for (const Case& c : cases) {
    const hosttest::CommandResult r = RunHost("compare " + c.args);
    EXPECT_EQ(r.exitCode, c.code) << "ffglhost compare " << c.args << "\n" << r.output;
  }
  // The difference picture is written for the frame outside the tolerance only.
  const hosttest::CommandResult r = RunHost("compare " + Quote(dir + "/s_%d.png") + " " + Quote(dir + "/t_%d.png") +
                                            " --frames 2 --diff " + Quote(dir + "/diff/d_%d.png"));
  EXPECT_EQ(r.exitCode, 1) << r.output;
  // (3,4) channel 1 is the green of the one changed pixel in t_1.png, and s_0 equals t_0.
  EXPECT_NE(r.output.find("frame 1: max 5 at (3,4) channel 1"), std::string::npos) << r.output;
  EXPECT_FALSE(hosttest::FileExists(dir + "/diff/d_0.png"));
  fxhost::RgbaImage diff;
  ASSERT_TRUE(fxhost::ReadPng(dir + "/diff/d_1.png", &diff, &error)) << error;
  EXPECT_EQ(diff.At(3, 4)[1], 80);  // 5 x 16
  // Pixels that are equal stay 0 in the difference picture.
  EXPECT_EQ(diff.At(0, 0)[1], 0);
  hosttest::RunCommand("rm -rf " + Quote(dir));
}

}  // namespace
