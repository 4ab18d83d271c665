// The thumbnail answer on small stored pictures: the pixels decoded from their base64 rows into
// the host's 0xRRGGBBAA words, and a stored picture that does not decode failing the query
// without writing into the host's buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "host/Thumbnail.h"

namespace {

// Two pixels: R G B = FF 00 80 ("/wCA") and 10 20 30 ("ECAw").
const char* const kGoodRow[] = {"/wCAECAw"};
const char* const kShortRow[] = {"/wCAECA"};
const char* const kBadCharacter[] = {"/wCAEC=w"};
const char* const kMissingRow[] = {nullptr};

TEST(ThumbnailAnswer, DecodesRowsIntoHostWords) {
  const ffgl::ThumbnailPicture picture{2, 1, kGoodRow};
  GetThumbnailStruct size{0, 0, nullptr};
  ASSERT_EQ(ffgl::AnswerThumbnail(&picture, &size), FF_SUCCESS);
  EXPECT_EQ(size.width, 2u);
  EXPECT_EQ(size.height, 1u);

  unsigned char buffer[1 + 8 + 4];
  std::memset(buffer, 0xA5, sizeof buffer);
  GetThumbnailStruct fill{0, 0, buffer + 1};  // unaligned on purpose
  ASSERT_EQ(ffgl::AnswerThumbnail(&picture, &fill), FF_SUCCESS);
  uint32_t pixels[2];
  std::memcpy(pixels, buffer + 1, 8);
  EXPECT_EQ(pixels[0], 0xFF0080FFu);
  EXPECT_EQ(pixels[1], 0x102030FFu);
  EXPECT_EQ(buffer[0], 0xA5);
  for (size_t i = 9; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0xA5) << "byte " << i;
}

TEST(ThumbnailAnswer, FailsCleanly) {
  const ffgl::ThumbnailPicture good{2, 1, kGoodRow};
  EXPECT_EQ(ffgl::AnswerThumbnail(&good, nullptr), FF_FAIL);

  struct Case {
    const char* what;
    const ffgl::ThumbnailPicture* picture;
  };
  const ffgl::ThumbnailPicture shortRow{2, 1, kShortRow}, badCharacter{2, 1, kBadCharacter},
      missingRow{2, 1, kMissingRow}, noRows{2, 1, nullptr}, zeroWidth{0, 1, kGoodRow},
      tooWide{3, 1, kGoodRow};
  const Case cases[] = {
      {"no picture", nullptr},         {"short row", &shortRow}, {"character outside base64", &badCharacter},
      {"missing row", &missingRow},    {"no rows", &noRows},     {"zero width", &zeroWidth},
      {"row shorter than the width", &tooWide},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> buffer(64, 0xA5);
    GetThumbnailStruct q{160, 120, buffer.data()};
    EXPECT_EQ(ffgl::AnswerThumbnail(c.picture, &q), FF_FAIL);
    EXPECT_EQ(q.width, 0u);
    EXPECT_EQ(q.height, 0u);
    EXPECT_EQ(buffer, std::vector<unsigned char>(64, 0xA5)) << "wrote into the host's buffer";
  }
}

}  // namespace
