// A FAT or exFAT file system of its own on a folder while the object lives, mounted as a user's
// stick is (folders and files the user's alone): by the kernel's driver, or else through FUSE.
// Root only; for tests of programs and installs on a stick.
#pragma once

#include <stdio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tess::testing {

class stick_mount {
 public:
  stick_mount(const std::filesystem::path& image, const std::filesystem::path& folder, bool exfat,
              std::uintmax_t size)
      : folder_(folder) {
    std::filesystem::create_directories(folder);
    const std::string i = "'" + image.string() + "'", f = "'" + folder.string() + "'";
    const std::string quiet = " >/dev/null 2>&1";
    if (std::system(("truncate -s " + std::to_string(size) + " " + i + " && " +
                     (exfat ? "mkfs.exfat " : "mkfs.vfat ") + i + quiet)
                        .c_str()) != 0)
      return;
    mounted_ = std::system(("mount -o loop,umask=077 " + i + " " + f + quiet).c_str()) == 0;
    if (!mounted_ && !exfat)
      fusefat_ = mounted_ = std::system(("fusefat -o rw+ " + i + " " + f + quiet).c_str()) == 0;
    if (!mounted_ && exfat) {
      // The FUSE driver wants a block device.
      loop_ = output_of("losetup -f --show " + i);
      if (!loop_.empty() && loop_.back() == '\n') loop_.pop_back();
      mounted_ = !loop_.empty() &&
                 std::system(("mount.exfat-fuse -o umask=077 '" + loop_ + "' " + f + quiet).c_str()) == 0;
    }
  }
  ~stick_mount() {
    if (mounted_) (void)!std::system(("umount '" + folder_.string() + "'").c_str());
    if (!loop_.empty()) (void)!std::system(("losetup -d '" + loop_ + "'").c_str());
  }
  stick_mount(const stick_mount&) = delete;
  stick_mount& operator=(const stick_mount&) = delete;

  explicit operator bool() const { return mounted_; }
  // fusefat refuses to append through a descriptor open for writing only and to remove a folder
  // emptied a moment before, both of which the kernel's FAT driver does.
  bool through_fusefat() const { return fusefat_; }

 private:
  static std::string output_of(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string out;
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    return out;
  }

  std::filesystem::path folder_;
  std::string loop_;
  bool mounted_ = false, fusefat_ = false;
};

}  // namespace tess::testing
