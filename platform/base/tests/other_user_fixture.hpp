// A child process running as another user, for tests of what one user's files do to another's.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/base/unique_fd.hpp"

namespace tess::testing {

// `work` runs once the child has the ids of `uid` (the caller's own uid: no change) and its
// answer comes back through said(); the child lives on (holding what it opened) until the object
// goes.
class other_user {
 public:
  other_user(uid_t uid, const std::function<std::string()>& work) {
    int answer[2], release[2];
    if (::pipe2(answer, O_CLOEXEC) != 0) return;
    tess::unique_fd answer_read(answer[0]), answer_write(answer[1]);
    if (::pipe2(release, O_CLOEXEC) != 0) return;
    tess::unique_fd release_read(release[0]), release_write(release[1]);
    pid_ = ::fork();
    if (pid_ == 0) {
      answer_read.reset();
      release_write.reset();  // the parent's end: its close lets the child go
      const bool changed =
          uid == ::geteuid() || (::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0);
      std::string text = changed ? work() : "no setuid";
      text += '\n';
      (void)!::write(answer_write.get(), text.data(), text.size());
      char end;
      (void)!::read(release_read.get(), &end, 1);
      ::_exit(0);
    }
    answer_ = std::move(answer_read);
    release_ = std::move(release_write);
  }
  ~other_user() { end(); }
  other_user(const other_user&) = delete;
  other_user& operator=(const other_user&) = delete;

  std::string said() {
    std::string text;
    char c;
    while (::read(answer_.get(), &c, 1) == 1 && c != '\n') text += c;
    return text;
  }
  // Lets the child end and waits for it.
  void end() {
    release_.reset();
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  tess::unique_fd answer_, release_;
};

// A user id that no account has, from `uid` on.
inline uid_t free_uid(uid_t uid = 61000) {
  while (::getpwuid(uid) != nullptr) ++uid;
  return uid;
}

}  // namespace tess::testing
