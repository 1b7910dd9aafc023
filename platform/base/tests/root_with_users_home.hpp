// Root given a user's HOME, as `sudo -E` leaves it, for tests of root's own folders.
#pragma once

#include <unistd.h>

#include <filesystem>

#include "platform/base/tests/scoped_variable.hpp"

namespace tess::testing {

// For the length of a scope: `user` (made, the user's) is HOME and `root` (made, root's) is
// root's own home.
class root_with_users_home {
 public:
  root_with_users_home(const std::filesystem::path& user, const std::filesystem::path& root,
                       uid_t uid = 65534)
      : made_(make(user, root, uid)),
        home_("HOME", user.string()),
        root_home_("TESS_ROOT_HOME", root.string()) {}
  bool made() const { return made_; }

 private:
  static bool make(const std::filesystem::path& user, const std::filesystem::path& root, uid_t uid) {
    std::filesystem::create_directories(user);
    std::filesystem::create_directories(root);
    return ::chown(user.c_str(), uid, uid) == 0;
  }
  bool made_;
  scoped_variable home_, root_home_;
};

}  // namespace tess::testing
