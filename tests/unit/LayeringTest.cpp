// The folders build on each other: host/ and shaders/ at the bottom, then debris/ and diag/, then
// fields/, then core/ (the framework), then effects/. A pass in fields/ or the debris layer that
// reached back into core/ would tie the framework and its passes in a circle again, and a reader
// of the pass could no longer tell what it owns from what it borrows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The include lines of a folder's sources that name one of the banned folders
// (`#include "FOLDER/...`), as "file:line: text".
std::vector<std::string> IncludesInto(const std::string& folder, const std::vector<std::string>& banned) {
  std::vector<std::string> found;
  const std::filesystem::path root = std::filesystem::path(FX_SOURCE_DIR) / folder;
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    std::ifstream in(entry.path());
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      for (const std::string& b : banned) {
        if (line.rfind("#include \"" + b + "/", 0) == 0)
          found.push_back(folder + "/" + entry.path().filename().string() + ":" +
                          std::to_string(number) + ": " + line);
      }
    }
  }
  return found;
}

TEST(Layering, PassesAndTheDebrisLayerTakeNothingFromTheFramework) {
  const struct {
    const char* folder;
    std::vector<std::string> banned;
  } rules[] = {
      {"fields", {"core", "effects"}},
      {"debris", {"core", "fields", "effects"}},
      {"shaders", {"core", "fields", "debris", "effects"}},
      {"host", {"core", "fields", "debris", "effects", "shaders"}},
  };
  for (const auto& rule : rules) {
    for (const std::string& hit : IncludesInto(rule.folder, rule.banned)) ADD_FAILURE() << hit;
  }
}

}  // namespace
