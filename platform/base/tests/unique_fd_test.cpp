#include "platform/base/unique_fd.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int new_fd() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

// A number above any descriptor limit: closing it fails with EBADF.
constexpr int never_open = 1 << 30;

TEST(UniqueFd, ClosesOnceWhereverOwnershipGoes) {
  const int a = new_fd();
  const int b = new_fd();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  {
    tess::unique_fd first(a);
    tess::unique_fd moved(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(first.get(), -1);
    EXPECT_EQ(moved.get(), a);

    tess::unique_fd other(b);
    other = std::move(moved);  // closes b, takes a
    EXPECT_FALSE(is_open(b));
    EXPECT_TRUE(is_open(a));
    EXPECT_EQ(other.get(), a);

    other.reset(other.get());  // the same descriptor again stays open
    EXPECT_TRUE(is_open(a));
  }
  EXPECT_FALSE(is_open(a));
}

TEST(UniqueFd, ReleaseGivesUpAndResetCloses) {
  const int fd = new_fd();
  ASSERT_GE(fd, 0);
  {
    tess::unique_fd owner(fd);
    EXPECT_EQ(owner.release(), fd);
    EXPECT_FALSE(owner);
  }
  ASSERT_TRUE(is_open(fd));

  tess::unique_fd owner(fd);
  owner.reset();
  EXPECT_FALSE(is_open(fd));
  EXPECT_FALSE(owner);

  // A failing close leaves errno as it was: a failure the caller is about to report survives.
  tess::unique_fd stale(never_open);
  errno = EAGAIN;
  stale.reset();
  EXPECT_EQ(errno, EAGAIN);
}

TEST(UniqueFd, CloseReportsItsResult) {
  tess::unique_fd empty;
  EXPECT_TRUE(empty.close());

  const int fd = new_fd();
  ASSERT_GE(fd, 0);
  tess::unique_fd owner(fd);
  EXPECT_TRUE(owner.close());
  EXPECT_FALSE(owner);
  EXPECT_FALSE(is_open(fd));

  tess::unique_fd stale(never_open);
  errno = 0;
  EXPECT_FALSE(stale.close());
  EXPECT_EQ(errno, EBADF);
  EXPECT_FALSE(stale);
}

}  // namespace
