// Plugin thumbnails on the host side: asking a plugin for its picture (the two-step global
// query), and making the picture a plugin ships from a rendered frame, as a PNG to look at and
// as a C++ source file that the plugin compiles in (host/Thumbnail.h reads that form back).
#pragma once

#include "tools/hostlib/Image.h"
#include "tools/hostlib/PluginLibrary.h"

#include <string>
#include <vector>

namespace fxhost {

// The global thumbnail query, as a careful host makes it: the size first (no buffer), then the
// pixels into a buffer of exactly width x height x 4 bytes followed by a canary.
struct ThumbnailAnswer {
  enum class Kind {
    Picture,  // size and pixels given
    None,     // FF_FAIL with 0 x 0: the plugin has no thumbnail
    Broken,   // anything else: a failure with a size, an absurd size, a changed size between the
              // two calls, bytes written past the buffer; `error` says which
  };
  Kind kind = Kind::None;
  RgbaImage picture;  // straight colour as given (0xRRGGBBAA per pixel), top row first
  std::string error;
};
ThumbnailAnswer QueryThumbnail(PluginLibrary& lib);

// A rendered frame (straight alpha, as ffglhost writes PNG frames) as a thumbnail: composited
// over black and made opaque, since a browser tile has no background to show through.
RgbaImage OpaqueOverBlack(const RgbaImage& straight);

// The C++ source of a thumbnail for host/Thumbnail.h: `symbol` names a ThumbnailPicture at
// namespace scope, one base64 row of R G B per picture row; `notes` become its header comment.
std::string ThumbnailSource(const RgbaImage& opaque, const std::string& symbol,
                            const std::vector<std::string>& notes);

}  // namespace fxhost
