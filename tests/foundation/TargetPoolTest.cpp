// The shared scratch-target pool: one framebuffer per context and size, counted holders, the
// last holder deletes it.
#include "core/TargetPool.h"
#include "host/GLCounters.h"
#include "tests/support/GLTest.h"

namespace {
using fxtest::GLTest;

class TargetPool : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    baseEntries_ = targetpool::EntryCount();
  }
  void TearDown() override {
    // Whatever a failed check left held goes back, so that later tests start from an empty pool.
    for (SharedTargetHandle* h : {&a_, &b_, &c_}) targetpool::Release(*h);
    EXPECT_EQ(targetpool::EntryCount(), baseEntries_);
    GLTest::TearDown();
  }
  uint64_t Made() const { return ffglex::SnapshotCounters().framebuffersCreated; }

  size_t baseEntries_ = 0;
  SharedTargetHandle a_, b_, c_;
};

TEST_F(TargetPool, SameSizeSameContextSharesOneEntry) {
  ASSERT_TRUE(targetpool::Acquire(a_, 64, 32));
  const uint64_t made = Made();
  ASSERT_TRUE(targetpool::Acquire(b_, 64, 32));
  EXPECT_EQ(Made(), made) << "the second holder made a framebuffer";
  EXPECT_EQ(a_.entry, b_.entry);
  EXPECT_EQ(a_.entry->holders, 2);
  EXPECT_EQ(targetpool::EntryCount(), baseEntries_ + 1);
  EXPECT_EQ(a_.entry->framebuffer.GetWidth(), 64);
  EXPECT_EQ(a_.entry->framebuffer.GetHeight(), 32);
  EXPECT_EQ(a_.entry->internalFormat, static_cast<GLenum>(GL_RGBA8));
  EXPECT_TRUE(glIsFramebuffer(a_.Framebuffer()));
  EXPECT_TRUE(glIsTexture(a_.Texture()));

  // Asking again for what a handle holds changes nothing.
  ASSERT_TRUE(targetpool::Acquire(a_, 64, 32));
  EXPECT_EQ(Made(), made);
  EXPECT_EQ(a_.entry->holders, 2);
}

TEST_F(TargetPool, SizeChangeMovesToAnotherEntryAndDeletesAnUnsharedOne) {
  ASSERT_TRUE(targetpool::Acquire(a_, 64, 32));
  ASSERT_TRUE(targetpool::Acquire(b_, 48, 48));
  EXPECT_EQ(targetpool::EntryCount(), baseEntries_ + 2);
  const GLuint oldFbo = b_.Framebuffer();
  const GLuint oldTex = b_.Texture();

  // b joins a's size: its old entry had no other holder and goes at once.
  const uint64_t made = Made();
  ASSERT_TRUE(targetpool::Acquire(b_, 64, 32));
  EXPECT_EQ(Made(), made);
  EXPECT_EQ(b_.entry, a_.entry);
  EXPECT_EQ(a_.entry->holders, 2);
  EXPECT_EQ(targetpool::EntryCount(), baseEntries_ + 1);
  EXPECT_FALSE(glIsFramebuffer(oldFbo));
  EXPECT_FALSE(glIsTexture(oldTex));

  // a moves away from a shared entry: the entry stays for b.
  ASSERT_TRUE(targetpool::Acquire(a_, 16, 16));
  EXPECT_NE(a_.entry, b_.entry);
  EXPECT_EQ(b_.entry->holders, 1);
  EXPECT_TRUE(glIsFramebuffer(b_.Framebuffer()));
  EXPECT_EQ(targetpool::EntryCount(), baseEntries_ + 2);
}

TEST_F(TargetPool, LastReleaseDeletesAndTheNextAcquireMakesAnew) {
  ASSERT_TRUE(targetpool::Acquire(a_, 32, 32));
  ASSERT_TRUE(targetpool::Acquire(b_, 32, 32));
  const GLuint fbo = a_.Framebuffer();
  targetpool::Release(a_);
  EXPECT_TRUE(a_.Empty());
  EXPECT_TRUE(glIsFramebuffer(fbo)) << "deleted while b still holds it";
  EXPECT_EQ(b_.entry->holders, 1);
  targetpool::Release(b_);
  EXPECT_FALSE(glIsFramebuffer(fbo));
  EXPECT_EQ(targetpool::EntryCount(), baseEntries_);

  const uint64_t made = Made();
  ASSERT_TRUE(targetpool::Acquire(c_, 32, 32));
  EXPECT_EQ(Made(), made + 1);
  EXPECT_EQ(c_.entry->holders, 1);
}

TEST_F(TargetPool, EmptyHandleReleaseAndFailedAcquire) {
  SharedTargetHandle empty;
  targetpool::Release(empty);
  EXPECT_TRUE(empty.Empty());
  EXPECT_EQ(targetpool::EntryCount(), baseEntries_);
  EXPECT_EQ(empty.Framebuffer(), 0u);
  EXPECT_EQ(empty.Texture(), 0u);

  // A size no framebuffer can have: the handle ends empty, its previous entry is given back and
  // the list keeps no trace of the attempt.
  ASSERT_TRUE(targetpool::Acquire(a_, 32, 32));
  const GLuint fbo = a_.Framebuffer();
  EXPECT_FALSE(targetpool::Acquire(a_, 0, 32));
  EXPECT_TRUE(a_.Empty());
  EXPECT_FALSE(glIsFramebuffer(fbo));
  EXPECT_EQ(targetpool::EntryCount(), baseEntries_);
}

TEST_F(TargetPool, TwoContextsNeverShare) {
  ASSERT_TRUE(targetpool::Acquire(a_, 40, 40));
  ASSERT_TRUE(fxtest::MakeSecondContextCurrent());
  const bool acquired = targetpool::Acquire(b_, 40, 40);
  EXPECT_TRUE(acquired);
  if (acquired) {
    EXPECT_NE(a_.entry, b_.entry);
    EXPECT_EQ(a_.entry->holders, 1);
    EXPECT_EQ(b_.entry->holders, 1);
    EXPECT_EQ(targetpool::EntryCount(), baseEntries_ + 2);
    EXPECT_TRUE(glIsFramebuffer(b_.Framebuffer()));
    // Released in its own context, as the clean-up hook does.
    targetpool::Release(b_);
  }
  EXPECT_EQ(fxtest::TakeGLErrors(), "") << "in the second context";
  ASSERT_TRUE(fxtest::MakeMainContextCurrent());
  EXPECT_TRUE(glIsFramebuffer(a_.Framebuffer()));
  EXPECT_EQ(targetpool::EntryCount(), baseEntries_ + 1);
}

}  // namespace
