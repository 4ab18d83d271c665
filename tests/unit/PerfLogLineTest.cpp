// The performance log's text: the line format to the byte, and where the user's documents folder
// is on Linux.
#include <gtest/gtest.h>

#include <string>

#include "diag/PerfLog.h"
#include "host/UserFolders.h"

namespace {

std::tm At(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(PerfLogLine, MatchesTheFormatByteForByte) {
  struct Case {
    perflog::LineValues values;
    const char* expected;
  };
  const Case cases[] = {
      {{At(2026, 12, 13, 17, 4, 9), "Qvo CellMarker", 1920, 1080, 0.75f, 59.94, 3.456, 7.891, 1.234, 4.5},
       "2026-12-13 17:04:09  Qvo CellMarker     1920x1080  scale  75%   59.9 fps  gpu   3.46 ms (max   7.89)"
       "  cpu  1.23 ms (max  4.50)\n"},
      // No GPU result in the window; a name longer than 16 characters is cut.
      {{At(2027, 1, 2, 3, 4, 5), "A Very Long Plugin Name", 640, 360, 1.0f, 0.2, -1.0, 0.0, 5000.0, 5000.0},
       "2027-01-02 03:04:05  A Very Long Plug    640x360   scale 100%    0.2 fps  gpu  -1.00 ms (max   0.00)"
       "  cpu 5000.00 ms (max 5000.00)\n"},
      // Sizes wider than their fields, a scale from the automatic rule.
      {{At(2026, 6, 30, 23, 59, 59), "", 123456, 16, 0.668f, 1234.56, 12.0, 12.0, 0.004, 0.006},
       "2026-06-30 23:59:59                    123456x16    scale  67%  1234.6 fps  gpu  12.00 ms (max  12.00)"
       "  cpu  0.00 ms (max  0.01)\n"},
  };
  for (const Case& c : cases) {
    char buf[512];
    const int n = perflog::FormatLine(buf, sizeof buf, c.values);
    EXPECT_EQ(std::string(buf), c.expected);
    EXPECT_EQ(n, static_cast<int>(std::string(c.expected).size()));
  }
}

TEST(UserDocumentsFolder, ReadFromTheUserDirsFile) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"", "/home/ana/Documents"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
       "/home/ana/Dokumente"},
      {"XDG_DOCUMENTS_DIR=\"/srv/docs ü\"\r\n", "/srv/docs ü"},
      {"  XDG_DOCUMENTS_DIR=\"$HOME/Documents\"", "/home/ana/Documents"},
      {"#XDG_DOCUMENTS_DIR=\"/nowhere\"\n", "/home/ana/Documents"},
      {"XDG_DOCUMENTS_DIR=\"relative\"\n", "/home/ana/Documents"},  // not a form the file uses
      {"XDG_DOCUMENTS_DIR=\"$HOMER/x\"\n", "/home/ana/Documents"},
      {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/home/ana"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fxplatform::DocumentsFolderFromUserDirs(c.text, "/home/ana"), c.expected) << c.text;
}

}  // namespace
