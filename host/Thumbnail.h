// The picture a host shows for the plugin in its effect browser, answered to the global
// thumbnail query (no instance, no GL).
//
// The picture is kept in the library as text: one base64 string per row, top row first, each
// pixel three bytes R G B and so exactly four characters; a row of W pixels is 4 W characters.
// The host receives W x H 32-bit pixels whose value is 0xRRGGBBAA (alpha 255), written in the
// machine's byte order.
#pragma once

#include "host/FFGL.h"

namespace ffgl {

struct ThumbnailPicture {
  FFUInt32 width;
  FFUInt32 height;
  const char* const* rows;  // `height` rows of 4 * `width` base64 characters
};

// The two-step query: with a null pixel buffer the size alone, with a buffer the size and the
// pixels. A null query fails; so does a plugin without a picture (null, or rows that do not
// decode), which also reports 0 x 0 so that the host renders its own.
FFResult AnswerThumbnail(const ThumbnailPicture* picture, GetThumbnailStruct* query);

}  // namespace ffgl
