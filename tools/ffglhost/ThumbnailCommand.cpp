// ffglhost thumbnail: a rendered frame made into the picture a plugin ships for the host's
// effect browser (tools/make-thumbnail.sh renders the frame and calls this).
//
//   ffglhost thumbnail FRAME.png [--png OUT.png] [--source OUT.cpp --symbol NAME] [--note TEXT]...
#include "tools/hostlib/FileSystem.h"
#include "tools/hostlib/Image.h"
#include "tools/hostlib/Render.h"
#include "tools/hostlib/Thumbnail.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

int RunThumbnailCommand(const std::vector<std::string>& args) {
  std::string frame, pngPath, sourcePath, symbol;
  std::vector<std::string> notes;
  auto usage = [](const std::string& message) {
    std::cerr << "error: " << message << "\n(run 'ffglhost help' for the options)\n";
    return fxhost::kExitBadInput;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) return false;
      *out = args[++i];
      return true;
    };
    if (arg == "--png") {
      if (!value(&pngPath) || pngPath.empty()) return usage("--png needs a file name");
    } else if (arg == "--source") {
      if (!value(&sourcePath) || sourcePath.empty()) return usage("--source needs a file name");
    } else if (arg == "--symbol") {
      if (!value(&symbol) || symbol.empty()) return usage("--symbol needs a C++ name");
    } else if (arg == "--note") {
      std::string note;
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
  if (sourcePath.empty() != symbol.empty()) return usage("--source and --symbol go together");
  if (pngPath.empty() && sourcePath.empty()) return usage("thumbnail needs --png, --source or both");

  std::string err;
  fxhost::RgbaImage straight;
  if (!fxhost::ReadPng(frame, &straight, &err)) {
    std::cerr << "error: " << err << "\n";
    return fxhost::kExitBadInput;
  }
  fxhost::RgbaImage picture = fxhost::OpaqueOverBlack(straight);
  if (!pngPath.empty()) {
    // Opaque, so premultiplied and straight colour are the same bytes.
    if (!fxhost::MakeParentDirectories(pngPath, &err) || !fxhost::WritePng(pngPath, picture, &err)) {
      std::cerr << "error: " << err << "\n";
      return fxhost::kExitFailure;
    }
  }
  if (!sourcePath.empty()) {
    const std::string text = fxhost::ThumbnailSource(picture, symbol, notes);
    std::FILE* f = fxhost::OpenFile(sourcePath, "wb");
    const bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f && std::fclose(f) != 0) {
      std::cerr << "error: cannot write " << sourcePath << "\n";
      return fxhost::kExitFailure;
    }
    if (!ok) {
      std::cerr << "error: cannot write " << sourcePath << "\n";
      return fxhost::kExitFailure;
    }
  }
  std::fprintf(stderr, "thumbnail: %dx%d from %s\n", picture.width, picture.height, frame.c_str());
  return fxhost::kExitOk;
}
