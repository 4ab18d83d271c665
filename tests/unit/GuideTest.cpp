// The user's guide (docs/parameters.md) against the parameter table the plugin reports to a host:
// one section per parameter in the host's order, each stating the range and default the plugin
// reports (or every option, the default marked), a picture section for every debris material,
// and no picture linked that the guide script did not make (or made and never shown). The table
// is read through plugMain, the way a host reads it, so a parameter added, renamed, moved or
// given another default fails here until the guide says so.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/hostlib/PluginLibrary.h"

namespace {

const std::string kGuide = std::string(FX_SOURCE_DIR) + "/docs/parameters.md";
const std::string kPictures = std::string(FX_SOURCE_DIR) + "/docs/guide";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Number(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}

struct Section {
  std::string heading;  // the text after "### ", backticks kept
  std::string body;     // up to the next heading of any level
};

// The level-3 sections of a Markdown text, in order.
std::vector<Section> Sections(const std::string& text) {
  std::vector<Section> out;
  std::istringstream lines(text);
  std::string line;
  Section* open = nullptr;
  while (std::getline(lines, line)) {
    if (line.rfind("### ", 0) == 0) {
      out.push_back({line.substr(4), ""});
      open = &out.back();
    } else if (line.rfind("#", 0) == 0) {
      open = nullptr;
    } else if (open) {
      open->body += line + "\n";
    }
  }
  return out;
}

// What the guide gets wrong about the table, one line per fault; empty when it agrees.
std::vector<std::string> GuideProblems(const std::string& guide, const std::vector<fxhost::ParamInfo>& params) {
  std::vector<std::string> problems;
  const std::vector<Section> sections = Sections(guide);
  std::vector<const Section*> paramSections;
  for (const Section& s : sections)
    if (s.heading.size() > 2 && s.heading.front() == '`' && s.heading.back() == '`') paramSections.push_back(&s);

  // Parameter sections: the host's names in the host's order.
  std::string reported, described;
  for (const fxhost::ParamInfo& p : params) reported += " " + p.name;
  for (const Section* s : paramSections) described += " " + s->heading.substr(1, s->heading.size() - 2);
  if (reported != described) problems.push_back("parameter sections" + described + " differ from the table" + reported);

  for (const fxhost::ParamInfo& p : params) {
    const Section* s = nullptr;
    for (const Section* candidate : paramSections)
      if (candidate->heading == "`" + p.name + "`") s = candidate;
    if (!s) {
      problems.push_back(p.name + ": no section");
      continue;
    }
    if (p.type == FF_TYPE_OPTION) {
      for (const fxhost::ParamElement& e : p.elements) {
        const std::string quoted = "\"" + e.name + "\"";
        if (s->body.find(quoted) == std::string::npos) problems.push_back(p.name + ": option " + quoted + " not named");
        if (e.valueValid && e.value == p.defaultValue && s->body.find(quoted + " (default)") == std::string::npos)
          problems.push_back(p.name + ": the default " + quoted + " not marked \"(default)\"");
      }
    } else {
      const std::string stated =
          "Range " + Number(p.min) + " to " + Number(p.max) + ", default " + Number(p.defaultValue) + ".";
      if (s->body.find(stated) == std::string::npos) problems.push_back(p.name + ": does not say \"" + stated + "\"");
    }
  }

  // A picture section for every debris material: the Material options other than "None" and
  // "Auto", which are not materials of their own.
  for (const fxhost::ParamInfo& p : params) {
    if (p.name != "Material") continue;
    for (const fxhost::ParamElement& e : p.elements) {
      if (e.name == "None" || e.name == "Auto") continue;
      bool found = false;
      for (const Section& s : sections) found = found || (s.heading == e.name && s.body.find("](guide/") != std::string::npos);
      if (!found) problems.push_back("material " + e.name + ": no section with its picture");
    }
  }
  return problems;
}

// The pictures the guide links, "](guide/NAME.png)".
std::set<std::string> LinkedPictures(const std::string& guide) {
  std::set<std::string> names;
  const std::string open = "](guide/";
  for (size_t at = guide.find(open); at != std::string::npos; at = guide.find(open, at + 1)) {
    const size_t start = at + open.size();
    const size_t end = guide.find(')', start);
    if (end != std::string::npos) names.insert(guide.substr(start, end - start));
  }
  return names;
}

std::vector<fxhost::ParamInfo> CellMarkerTable() {
  fxhost::SetPluginLogEcho(false);
  fxhost::PluginLibrary lib;
  std::string error;
  std::vector<fxhost::ParamInfo> params;
  EXPECT_TRUE(lib.Load(std::string(FX_PLUGIN_DIR) + "/CellMarker.so", &error)) << error;
  if (lib.Initialise() == FF_SUCCESS) {
    EXPECT_TRUE(lib.QueryParameters(&params, &error)) << error;
    lib.Deinitialise();
  }
  lib.Unload();
  fxhost::SetPluginLogEcho(true);
  return params;
}

class Guide : public ::testing::Test {
 protected:
  void SetUp() override {
    guide_ = ReadFile(kGuide);
    ASSERT_FALSE(guide_.empty()) << "cannot read " << kGuide;
    params_ = CellMarkerTable();
    ASSERT_FALSE(params_.empty());
  }
  std::string guide_;
  std::vector<fxhost::ParamInfo> params_;
};

TEST_F(Guide, DescribesEveryParameterAndMaterialOfTheTable) {
  for (const std::string& problem : GuideProblems(guide_, params_)) ADD_FAILURE() << kGuide << ": " << problem;
}

// The check itself: a guide that has fallen behind the table in any of these ways is caught.
TEST_F(Guide, AGuideBehindTheTableIsCaught) {
  auto without = [](std::string text, const std::string& from, const std::string& to) {
    const size_t a = text.find(from);
    const size_t b = text.find(to, a + from.size());
    if (a == std::string::npos || b == std::string::npos) return std::string();
    return text.erase(a, b - a);
  };
  struct Case {
    const char* what;
    std::string guide;
    std::vector<fxhost::ParamInfo> params;
    const char* expected;
  };
  std::vector<fxhost::ParamInfo> renamed = params_, newDefault = params_, moreOptions = params_, added = params_;
  for (fxhost::ParamInfo& p : renamed)
    if (p.name == "Lines") p.name = "Links";
  for (fxhost::ParamInfo& p : newDefault)
    if (p.name == "Cell") p.defaultValue = 0.08f;
  for (fxhost::ParamInfo& p : moreOptions)
    if (p.name == "Material") p.elements.push_back({"Glass", 12.f, true});
  added.push_back(params_.front());
  added.back().name = "Shimmer";
  const Case cases[] = {
      {"a parameter's section left out", without(guide_, "### `Mono`", "### `Rate`"), params_, "Mono: no section"},
      {"a parameter renamed", guide_, renamed, "Links: no section"},
      {"a parameter added", guide_, added, "Shimmer: no section"},
      {"a default changed", guide_, newDefault, "Cell: does not say"},
      {"a material added", guide_, moreOptions, "option \"Glass\" not named"},
      {"a material's picture left out", without(guide_, "### Sparks", "### Sand Dust"), params_, "material Sparks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.guide.empty());
    const std::vector<std::string> problems = GuideProblems(c.guide, c.params);
    std::string all;
    for (const std::string& p : problems) all += p + "\n";
    EXPECT_NE(all.find(c.expected), std::string::npos) << all;
  }
}

// Every picture linked is in docs/guide, and every picture there is shown: the guide and the
// script that makes the pictures (tools/make-guide.sh) name the same set.
TEST_F(Guide, LinksExactlyThePicturesThatAreThere) {
  const std::set<std::string> linked = LinkedPictures(guide_);
  EXPECT_FALSE(linked.empty());
  std::set<std::string> present;
  if (DIR* d = opendir(kPictures.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) present.insert(name);
    }
    closedir(d);
  }
  for (const std::string& name : linked)
    EXPECT_TRUE(present.count(name)) << "docs/parameters.md shows guide/" << name << ", which is not in docs/guide";
  for (const std::string& name : present)
    EXPECT_TRUE(linked.count(name)) << "docs/guide/" << name << " is shown nowhere in docs/parameters.md";
}

}  // namespace
