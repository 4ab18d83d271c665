// The performance log's files are read and appended on the host's render thread, so neither may
// ever wait on the file system: a FIFO (or any other file that is not a regular one) in the place
// of the user-dirs file or of perf.log is passed over at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <future>
#include <string>
#include <vector>

#include "host/UserFolders.h"

namespace {
namespace fs = std::filesystem;

class UserFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fx_userfiles_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / ".config");
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      const char* v = getenv(name);
      saved_.push_back(v ? std::string(v) : std::string("\x01"));
    }
    setenv("HOME", root_.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    const char* names[] = {"HOME", "XDG_CONFIG_HOME"};
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i] == "\x01")
        unsetenv(names[i]);
      else
        setenv(names[i], saved_[i].c_str(), 1);
    }
    if (!root_.empty()) fs::remove_all(root_);
  }

  // Runs the call on a thread and waits up to 10 s. A call stuck in open() on a FIFO is set free
  // by opening the FIFO's other end, so that a failing test still ends.
  bool FinishesWithoutWaiting(const std::function<void()>& call, const fs::path& fifo) {
    auto done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return true;
    for (int flags : {O_RDONLY | O_NONBLOCK, O_WRONLY | O_NONBLOCK}) {
      const int fd = open(fifo.c_str(), flags);
      if (fd >= 0) close(fd);
    }
    done.wait();
    return false;
  }

  fs::path root_;
  std::vector<std::string> saved_;
};

// Not a regular file in place of the user-dirs file: the default documents folder, at once.
TEST_F(UserFiles, UserDirsThatIsNoRegularFileIsNotRead) {
  const fs::path dirs = root_ / ".config" / "user-dirs.dirs";
  const std::string fallback = (root_ / "Documents" / "QvoFX").string() + "/";
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(dirs.c_str(), 0600), 0); }},
      {"a folder", [&] { fs::create_directories(dirs); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dirs);
    c.make();
    std::vector<std::string> folders;
    EXPECT_TRUE(FinishesWithoutWaiting([&] { folders = fxplatform::QvoDocumentsFolders(); }, dirs))
        << "the call waited on the file system";
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0], fallback);
  }
  // A regular file still names the folder.
  fs::remove_all(dirs);
  std::ofstream(dirs) << "XDG_DOCUMENTS_DIR=\"$HOME/Papiere\"\n";
  const auto folders = fxplatform::QvoDocumentsFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0], (root_ / "Papiere" / "QvoFX").string() + "/");
}

// perf.log that is a FIFO, with or without a reader at its other end, is not opened (a write could
// wait on a full pipe); a missing file is made and an existing one appended to.
TEST_F(UserFiles, AppendOpensOnlyRegularFiles) {
  const fs::path log = root_ / "perf.log";
  ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
  for (bool reader : {false, true}) {
    SCOPED_TRACE(reader ? "with a reader" : "without a reader");
    const int readEnd = reader ? open(log.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    std::FILE* file = nullptr;
    EXPECT_TRUE(FinishesWithoutWaiting([&] { file = fxplatform::OpenForAppend(log); }, log))
        << "the call waited on the file system";
    EXPECT_EQ(file, nullptr);
    if (file) std::fclose(file);
    if (readEnd >= 0) close(readEnd);
  }
  fs::remove(log);
  for (const char* line : {"one\n", "two\n"}) {
    std::FILE* file = fxplatform::OpenForAppend(log);
    ASSERT_NE(file, nullptr);
    std::fputs(line, file);
    std::fclose(file);
  }
  std::ifstream in(log, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "one\ntwo\n");
  // A folder in its place is no file either.
  fs::remove(log);
  fs::create_directories(log);
  EXPECT_EQ(fxplatform::OpenForAppend(log), nullptr);
}

}  // namespace
