// ffglhost thumbnail: a rendered frame made into the picture a plugin ships for the host's
// effect browser (tools/make-thumbnail.sh renders the frame and calls this).
//
//   ffglhost thumbnail FRAME.png [--crop WxH+X+Y] [--png OUT.png] [--source OUT.cpp --symbol NAME]
//                     [--note TEXT]...
//
// --crop keeps the W x H rectangle whose top-left pixel is (X, Y); tools/make-guide.sh uses it
// for the guide's pictures, cropped to one walker.
#include "tools/hostlib/FileSystem.h"
#include "tools/hostlib/Image.h"
#include "tools/hostlib/Render.h"
#include "tools/hostlib/Thumbnail.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Filled only by ParseCrop, in the order w, h, x, y. The zero defaults never reach the crop step,
// because that step runs only when cropGiven is set.
struct Crop {
  int w = 0, h = 0, x = 0, y = 0;
};

// "WxH+X+Y": a size of at least 1x1 and an offset of at least 0, whole numbers.
bool ParseCrop(const std::string& text, Crop* crop) {
  // Each pass reads one whole number and then requires its separator, so the text must be exactly
  // W x H + X + Y with nothing after Y. The last separator is the terminating '\0'.
  int* fields[4] = {&crop->w, &crop->h, &crop->x, &crop->y};
  const char separators[4] = {'x', '+', '+', '\0'};
  const char* p = text.c_str();
  for (int i = 0; i < 4; ++i) {
    // Each field must begin with a digit. Without this check, strtol would also accept leading
    // spaces and a sign, so "-5" or " 5" would pass. Negative offsets are ruled out here.
    if (*p < '0' || *p > '9') return false;
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    // Each value is capped at 16384. The cap also keeps the offset plus size sums in the bounds
    // check below well inside int. An overlong number makes strtol return LONG_MAX, which fails
    // the same test.
    if (*end != separators[i] || v > 16384) return false;
    *fields[i] = static_cast<int>(v);
    // Step past the separator, except after the last field, where end already points at the
    // terminator and must not be passed. "192x144+96+40" gives w=192, h=144, x=96, y=40.
    p = *end ? end + 1 : end;
  }
  // Offsets may be 0, but the size must be at least 1x1.
  return crop->w >= 1 && crop->h >= 1;
}

}  // namespace

// Receives only the arguments after the word "thumbnail". Options take their value from the next
// argument; unlike the other commands, there is no "--name=value" form. The first bare argument is
// the frame.
int RunThumbnailCommand(const std::vector<std::string>& args) {
  std::string frame, pngPath, sourcePath, symbol;
  Crop crop;
  bool cropGiven = false;
  std::vector<std::string> notes;
  auto usage = [](const std::string& message) {
    std::cerr << "error: " << message << "\n(run 'ffglhost help' for the options)\n";
    return fxhost::kExitBadInput;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the next argument as the option's value and advances the loop's i past it, so the
    // value is never read as an option or as the frame. It returns false at the end of the list.
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) return false;
      *out = args[++i];
      return true;
    };
    if (arg == "--png") {
      if (!value(&pngPath) || pngPath.empty()) return usage("--png needs a file name");
    } else if (arg == "--source") {
      if (!value(&sourcePath) || sourcePath.empty()) return usage("--source needs a file name");
    } else if (arg == "--crop") {
      std::string text;
      if (!value(&text) || !ParseCrop(text, &crop)) return usage("--crop needs WxH+X+Y, such as 192x144+96+40");
      cropGiven = true;
    } else if (arg == "--symbol") {
      if (!value(&symbol) || symbol.empty()) return usage("--symbol needs a C++ name");
    } else if (arg == "--note") {
      std::string note;
      // Unlike the other values, a note may be empty.
      if (!value(&note)) return usage("--note needs a text");
      notes.push_back(note);
    } else if (!arg.empty() && arg[0] == '-') {
      return usage("unknown option '" + arg + "' for thumbnail");
    } else if (frame.empty()) {
      frame = arg;
    } else {
      return usage("thumbnail takes one frame, got also '" + arg + "'");
    }
  }
  if (frame.empty()) return usage("thumbnail needs a rendered frame (PNG)");
  // The two must be given together or not at all: the source file needs a symbol name, and a
  // symbol without a file has nowhere to go.
  if (sourcePath.empty() != symbol.empty()) return usage("--source and --symbol go together");
  if (pngPath.empty() && sourcePath.empty()) return usage("thumbnail needs --png, --source or both");

  std::string err;
  // Outputs are checked before the frame is read, so a bad output path ends with exit 2 before any
  // work is done.
  for (const std::string& out : {pngPath, sourcePath}) {
    if (!out.empty() && !fxhost::CheckWritable(out, &err)) {
      std::cerr << "error: " << err << "\n";
      return fxhost::kExitBadInput;
    }
  }
  fxhost::RgbaImage straight;
  if (!fxhost::ReadPng(frame, &straight, &err)) {
    std::cerr << "error: " << err << "\n";
    return fxhost::kExitBadInput;
  }
  if (cropGiven) {
    // Both sums are at most 32768, so they cannot overflow. For example, 192x144+96+40 on a
    // 320x180 frame fits in width (288 <= 320) but not in height (184 > 180), and is refused.
    if (crop.x + crop.w > straight.width || crop.y + crop.h > straight.height) {
      std::cerr << "error: the crop " << crop.w << "x" << crop.h << "+" << crop.x << "+" << crop.y
                << " reaches outside the " << straight.width << "x" << straight.height << " frame " << frame << "\n";
      return fxhost::kExitBadInput;
    }
    fxhost::RgbaImage part;
    part.Resize(crop.w, crop.h);
    // Copies each cropped row as crop.w pixels of 4 bytes, starting at pixel (crop.x, crop.y + y)
    // of the frame.
    for (int y = 0; y < crop.h; ++y)
      std::memcpy(part.Row(y), straight.At(crop.x, crop.y + y), static_cast<size_t>(crop.w) * 4u);
    straight = std::move(part);
  }
  fxhost::RgbaImage picture = fxhost::OpaqueOverBlack(straight);
  if (!pngPath.empty()) {
    // Opaque, so premultiplied and straight colour are the same bytes.
    if (!fxhost::WritePng(pngPath, picture, &err)) {
      std::cerr << "error: " << err << "\n";
      return fxhost::kExitFailure;
    }
  }
  if (!sourcePath.empty()) {
    const std::string text = fxhost::ThumbnailSource(picture, symbol, notes);
    std::FILE* f = fxhost::OpenFile(sourcePath, "wb");
    const bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose runs whenever the file was opened, even after a short fwrite. Its result is checked
    // as well, because buffered bytes may fail to reach the file only at close.
    if (f && std::fclose(f) != 0) {
      std::cerr << "error: cannot write " << sourcePath << "\n";
      return fxhost::kExitFailure;
    }
    if (!ok) {
      std::cerr << "error: cannot write " << sourcePath << "\n";
      return fxhost::kExitFailure;
    }
  }
  // The summary goes to stderr; this command writes nothing to stdout.
  std::fprintf(stderr, "thumbnail: %dx%d from %s\n", picture.width, picture.height, frame.c_str());
  return fxhost::kExitOk;
}
