// The 7z front end: extraction, the signature search behind a stub, and the rules that make a
// damaged or hostile archive fail before anything stays written.
#include "setup/engine/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/base/unique_fd.hpp"
#include "setup/engine/message_box.hpp"
#include "setup/engine/payload.hpp"

namespace fs = std::filesystem;
using setup::extract_7z_archive;

namespace {

// Builds small 7z archives in a temporary folder, extracts them and compares three things: the
// result code, the list of written names and what is left on disk. Most archives come from
// libarchive's writer, so names that an ordinary packer would refuse can be stored as well; one
// test uses the 7zz tool and one the package writer. The full-disk test also extracts in a child
// process, on a small file system of its own.
struct entry {
  entry(std::string n, std::string d = {}, unsigned t = AE_IFREG, std::string l = {}, unsigned p = 0644)
      : name(std::move(n)), data(std::move(d)), type(t), link(std::move(l)), perm(p) {}
  std::string name;
  std::string data;
  unsigned type;
  std::string link;  // symlink target
  unsigned perm;
};

// Gives each test a new root with `out_` below it. An entry that climbs out of `out_` by one level
// lands in `root_`, where a test can look for it and TearDown still removes it.
class Archive : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so it needs a buffer of its own that
    // may be changed.
    std::string templ = (fs::temp_directory_path() / "tess-7z-XXXXXX").string();
    root_ = ::mkdtemp(templ.data());
    out_ = root_ / "out";
    fs::create_directory(out_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Writes a 7z archive with libarchive's writer, which stores any name it is given.
  fs::path write_archive(const std::vector<entry>& entries, const std::string& name = "a.7z") {
    // A second archive under the same name replaces the first, so a test that needs both at once
    // names one of them.
    const fs::path path = root_ / name;
    archive* a = archive_write_new();
    archive_write_set_format_7zip(a);
    EXPECT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const auto& e : entries) {
      archive_entry* ae = archive_entry_new();
      archive_entry_set_pathname(ae, e.name.c_str());
      archive_entry_set_filetype(ae, e.type);
      archive_entry_set_perm(ae, e.perm);
      if (!e.link.empty()) archive_entry_set_symlink(ae, e.link.c_str());
      // The size belongs to the entry's header, so it is set before the header is written and the
      // data follows.
      archive_entry_set_size(ae, la_int64_t(e.data.size()));
      archive_write_header(a, ae);
      if (!e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
      archive_entry_free(ae);
    }
    archive_write_close(a);
    archive_write_free(a);
    return path;
  }

  std::vector<fs::path> left_in_out() const {
    std::vector<fs::path> found;
    // Folders are listed too, so an empty result means that not even an empty folder stayed
    // behind.
    for (const auto& e : fs::recursive_directory_iterator(out_)) found.push_back(e.path());
    return found;
  }

  static std::string read(const fs::path& p) {
    // A file that cannot be opened reads as an empty string, so a missing file fails a comparison
    // with expected text but not one with "".
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path root_, out_;
};

// Win32 codes in HRESULT form: the low half holds the code, 0x0D = 13 here and 0x70 = 112 below.
// The top bit marks a failure and makes both negative.
constexpr HRESULT invalid_data = HRESULT(0x8007000D);
constexpr HRESULT disk_full = HRESULT(0x80070070);

// The result of extracting `archive` into `folder` with a small tmpfs mounted on it, in a child
// with a mount namespace of its own; nothing when the mount is not allowed.
std::optional<HRESULT> extract_on_small_tmpfs(const fs::path& archive, const fs::path& folder,
                                              const char* options) {
  int pipe_fds[2];
  // The result travels through a pipe because an exit status keeps only 8 of its 32 bits.
  if (::pipe(pipe_fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid == 0) {
    tess::close_fd(pipe_fds[0]);
    // The order matters: first a mount namespace of its own, then private propagation for the
    // whole tree, then the tmpfs. Without the second step the mount could spread to the namespace
    // the tests run in. It goes away with the child, so nothing is unmounted.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options) != 0)
      ::_exit(1);
    setup::extraction_limits limits;
    // With no reserve, the tmpfs's own size and inode count set the limit.
    limits.free_space_reserve = 0;
    // The child leaves through _exit, so it neither returns into the test runner nor runs the exit
    // handlers it inherited.
    const HRESULT hr = extract_7z_archive(archive, folder, nullptr, {}, limits).hr;
    ::_exit(::write(pipe_fds[1], &hr, sizeof hr) == sizeof hr ? 0 : 2);
  }
  // Needed before the read: while the parent holds the write end, a child that ends without
  // writing would leave the read waiting forever.
  tess::close_fd(pipe_fds[1]);
  const tess::unique_fd result(pipe_fds[0]);
  HRESULT hr = S_OK;
  const ssize_t n = ::read(result.get(), &hr, sizeof hr);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A result counts only if the child ended normally with 0 and all its bytes arrived; a refused
  // mount exits with 1 and gives nothing.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || n != sizeof hr) return std::nullopt;
  return hr;
}

}  // namespace

TEST_F(Archive, ExtractsFilesAndFoldersWithTheirContentsAndExecBit) {
  // Four cases in one archive: a folder with its own entry, an executable in it, a file whose
  // folders have no entries, and an empty file.
  const auto path = write_archive({{"bin", "", AE_IFDIR, "", 0755},
                                   {"bin/tool", "#!/bin/sh\n", AE_IFREG, "", 0755},
                                   {"deep/er/readme.txt", std::string(300000, 'r')},
                                   {"empty.txt", ""}});
  const auto result = extract_7z_archive(path, out_);
  ASSERT_EQ(result.hr, S_OK);
  auto written = result.written;
  // Sorted, since the order of writing is not what is checked here.
  std::sort(written.begin(), written.end());
  // "deep" and "deep/er" are missing on purpose: the list names the archive's entries, not the
  // folders made on the way to them.
  EXPECT_EQ(written, (std::vector<std::string>{"bin", "bin/tool", "deep/er/readme.txt", "empty.txt"}));
  EXPECT_EQ(read(out_ / "bin/tool"), "#!/bin/sh\n");
  EXPECT_EQ(read(out_ / "deep/er/readme.txt"), std::string(300000, 'r'));
  EXPECT_EQ(fs::file_size(out_ / "empty.txt"), 0u);
  struct stat st;
  ASSERT_EQ(::stat((out_ / "bin/tool").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ASSERT_EQ(::stat((out_ / "empty.txt").c_str(), &st), 0);
  // The default permission of `entry`, which shows that the exec bit is not given to every file.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(Archive, ManyFoldersExtractWhileFewStayOpen) {
  std::vector<entry> entries;
  // File i goes to folder i % 300, so each folder gets two files with 299 other folders between
  // them: d0 gets f0 and f300. An extractor that keeps only a few folders open has to open each
  // one again for its second file.
  for (int i = 0; i < 600; ++i)
    entries.emplace_back("d" + std::to_string(i % 300) + "/s/f" + std::to_string(i), std::to_string(i));
  const auto result = extract_7z_archive(write_archive(entries), out_);
  ASSERT_EQ(result.hr, S_OK);
  // Counts the files alone, as none of the folders has an entry.
  EXPECT_EQ(result.written.size(), 600u);
  EXPECT_EQ(read(out_ / "d299/s/f599"), "599");
  EXPECT_EQ(read(out_ / "d0/s/f300"), "300");
}

TEST_F(Archive, HostileEntriesFailBeforeAnythingIsWritten) {
  // Each list starts with a harmless file, so an empty `out_` afterwards shows that a bad later
  // entry also keeps out the good one before it. The names cover "..", an absolute path, a
  // backslash, empty and "." parts, and length: one part of 256, and two parts of 130 that only
  // together, at 261 with the slash, are too long. The last two have plain names but are a symlink
  // and a FIFO.
  const std::vector<std::vector<entry>> hostile = {
      {{"ok.txt", "fine"}, {"../escape.txt", "x"}},
      {{"ok.txt", "fine"}, {"a/../../escape.txt", "x"}},
      {{"ok.txt", "fine"}, {"/etc/escape.txt", "x"}},
      {{"ok.txt", "fine"}, {"a\\..\\escape.txt", "x"}},
      {{"ok.txt", "fine"}, {"a//b", "x"}},
      {{"ok.txt", "fine"}, {"./a", "x"}},
      {{"ok.txt", "fine"}, {std::string(256, 'n'), "x"}},
      {{"ok.txt", "fine"}, {std::string(130, 'n') + "/" + std::string(130, 'm'), "x"}},
      {{"ok.txt", "fine"}, {"link", "", AE_IFLNK, "/etc/passwd"}},
      {{"ok.txt", "fine"}, {"fifo", "", AE_IFIFO}},
  };
  int index = 0;
  for (const auto& entries : hostile) {
    const auto path = write_archive(entries, "h" + std::to_string(index++) + ".7z");
    const auto result = extract_7z_archive(path, out_);
    EXPECT_EQ(result.hr, invalid_data) << entries.back().name;
    EXPECT_TRUE(left_in_out().empty()) << entries.back().name;
  }
  // "../escape.txt" and "a/../../escape.txt" would both end up here.
  EXPECT_FALSE(fs::exists(root_ / "escape.txt"));
}

TEST_F(Archive, CountsAndTotalSizeAreBounded) {
  const auto many = write_archive({{"a", "1"}, {"b", "2"}, {"c", "3"}});
  setup::extraction_limits limits;
  // Three entries against a limit of two.
  limits.max_entries = 2;
  EXPECT_EQ(extract_7z_archive(many, out_, nullptr, {}, limits).hr, invalid_data);

  // Each file is below the limit of 1000 set next; only their sum, 1200, is above it.
  const auto big = write_archive({{"a", std::string(600, 'a')}, {"b", std::string(600, 'b')}}, "big.7z");
  // Puts the entry limit back to its default, so that only the size can be the reason.
  limits = {};
  limits.max_total_size = 1000;
  EXPECT_EQ(extract_7z_archive(big, out_, nullptr, {}, limits).hr, setup::hr_archive_too_large);
  // Said as too large, not as damaged data.
  EXPECT_EQ(setup::failure_text(setup::hr_archive_too_large),
            u"The package is too large: its files add up to more than Setup installs. (0x800700df)");
  EXPECT_TRUE(left_in_out().empty());
}

TEST_F(Archive, FilesThatDoNotFitOnTheDiskAreADiskFullNotADamagedArchive) {
  const auto big = write_archive({{"a", std::string(300000, 'a')}, {"b", std::string(300000, 'b')}});
  setup::extraction_limits limits;
  // Lets the test meet the disk-full result on any machine, without filling a disk or being root.
  limits.free_space_reserve = std::uint64_t(1) << 62;  // more than any disk has free
  EXPECT_EQ(extract_7z_archive(big, out_, nullptr, {}, limits).hr, disk_full);
  EXPECT_TRUE(left_in_out().empty());

  // A real full file system: bytes beyond its size, and more files than it has room for.
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const auto many = write_archive({{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}, "many.7z");
  // 600000 bytes unpacked against 64 KiB. The archive itself is tiny, as its files repeat one
  // letter, so the unpacked size is what does not fit.
  EXPECT_EQ(extract_on_small_tmpfs(big, out_, "size=64k"), disk_full);
  // Here the bytes fit easily, but four files need more than three inodes.
  EXPECT_EQ(extract_on_small_tmpfs(many, out_, "size=1m,nr_inodes=3"), disk_full);
}

TEST_F(Archive, DamagedDataFailsAndRemovesWhatWasWritten) {
  // Random data does not compress, so flipping a byte in the middle hits stored content.
  std::mt19937 rng(7);
  // The fixed seed gives the same bytes, and so the same archive contents, on every run.
  std::string noise(200000, '\0');
  for (auto& c : noise) c = char(rng());
  const auto path = write_archive({{"first.txt", "first"}, {"noise.bin", noise}});
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(100000);
    char c;
    f.get(c);
    // A file stream needs a seek between reading and writing; this one also goes back to the byte
    // just read.
    f.seekp(100000);
    // XOR with a value other than zero always changes the byte.
    f.put(char(c ^ 0x55));
  }
  const auto result = extract_7z_archive(path, out_);
  // Any failure will do, as the exact code depends on where the decoder notices the damage.
  EXPECT_LT(result.hr, 0);
  EXPECT_TRUE(result.written.empty());
  EXPECT_TRUE(left_in_out().empty());
}

TEST_F(Archive, FindsTheArchiveBehindAStubAndInsideARegion) {
  // The file built below is 102400 random bytes, the archive, then text that does not belong to
  // it.
  const auto plain = write_archive({{"inside.txt", "behind a stub"}});
  const std::string bytes = read(plain);
  std::mt19937 rng(3);
  std::string stub(100 * 1024, '\0');
  for (auto& c : stub) c = char(rng());
  const fs::path stubbed = root_ / "stubbed.bin";
  // The unnamed stream closes at the end of this statement, so the file is complete before it is
  // extracted.
  std::ofstream(stubbed, std::ios::binary) << stub << bytes << "TRAILING-DATA";
  // The region starts 10 bytes before the archive, so the signature has to be searched for, and
  // ends with the archive, which leaves the trailing text out.
  const auto result =
      extract_7z_archive(stubbed, out_, nullptr, {stub.size() - 10, stub.size() + bytes.size()});
  ASSERT_EQ(result.hr, S_OK);
  EXPECT_EQ(read(out_ / "inside.txt"), "behind a stub");

  // Without a signature in the first 4 MiB of the region there is no archive.
  EXPECT_EQ(extract_7z_archive(stubbed, out_, nullptr, {stub.size() + 100, std::nullopt}).hr, invalid_data);
}

TEST_F(Archive, SolidArchivesOfTheReferenceToolExtractAndCancel) {
  if (::access("/usr/bin/7zz", X_OK) != 0) GTEST_SKIP() << "7zz (package 7zip) is not installed";
  const fs::path src = root_ / "src";
  fs::create_directories(src / "d");
  for (int i = 0; i < 20; ++i)
    std::ofstream(src / "d" / ("f" + std::to_string(i))) << std::string(5000 + i, char('a' + i));
  const fs::path archive = root_ / "solid.7z";
  // "-ms=on" packs the files into one solid block, so a later file can be read only by decoding
  // what comes before it.
  const std::string cmd =
      "cd '" + src.string() + "' && 7zz a -bd -ms=on -mx=5 '" + archive.string() + "' d >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const auto result = extract_7z_archive(archive, out_);
  ASSERT_EQ(result.hr, S_OK);
  // The 20 files and the entry of the folder "d".
  EXPECT_EQ(result.written.size(), 21u);
  EXPECT_EQ(read(out_ / "d/f19"), std::string(5019, char('a' + 19)));

  // Emptied, so that what is found after the cancelled run can only come from that run.
  fs::remove_all(out_);
  fs::create_directory(out_);
  // Set before the call, so the cancellation needs no second thread and no timing.
  std::atomic<bool> cancel{true};
  EXPECT_EQ(extract_7z_archive(archive, out_, &cancel).hr, E_ABORT);
  EXPECT_TRUE(left_in_out().empty());
}

TEST(ArchiveNames, AllowsOnlyPlainRelativeNames) {
  // Dots matter only when "." or ".." is a whole part, so "c..d" and "..." pass.
  for (const char* ok : {"a", "a/b", "a.b/c..d", "...", "x y/z"})
    EXPECT_TRUE(setup::is_safe_entry_name(ok)) << ok;
  for (const char* bad : {"", "/", "/a", "a/", "a//b", ".", "..", "a/./b", "a/../b", "a\\b"})
    EXPECT_FALSE(setup::is_safe_entry_name(bad)) << bad;
  EXPECT_FALSE(setup::is_safe_entry_name(std::string(260, 'x')));
  EXPECT_TRUE(setup::is_safe_entry_name(std::string(255, 'x')));
}

TEST(ArchiveNames, LengthCountsUtf16UnitsWithTheTerminatingZero) {
  // 201 units with the slash; the longest name allowed has 258, or 259 with the zero.
  const std::string folder = std::string(200, 'd') + "/";
  const std::string four_bytes = "\xF0\x9F\x98\x80";  // two UTF-16 units
  // The last two cases rule out other ways of counting. In the third, 201 + 55 + 2 = 258 units
  // pass although they are 260 bytes. In the fourth, 201 + 56 + 2 = 259 units fail although they
  // are only 258 characters.
  const struct {
    std::string name;
    bool allowed;
  } cases[] = {
      {folder + std::string(57, 'x'), true},  // 258 units
      {folder + std::string(58, 'x'), false},
      {folder + std::string(55, 'x') + four_bytes, true},
      {folder + std::string(56, 'x') + four_bytes, false},
  };
  for (const auto& c : cases) EXPECT_EQ(setup::is_safe_entry_name(c.name), c.allowed) << c.name.size();
}

TEST_F(Archive, AnAppendedPackageIsFoundOnlyThroughAConsistentTrailer) {
  const fs::path program = root_ / "program";
  std::ofstream(program, std::ios::binary) << std::string(1000, 'P');
  const fs::path package = root_ / "package";
  fs::create_directory(package);
  std::ofstream(package / "config.ini") << "[Configuration]\n";
  const fs::path single = root_ / "single";
  ASSERT_EQ(setup::write_program_with_package(program, package, single), S_OK);
  const auto region = setup::find_appended_package(single);
  ASSERT_TRUE(region);
  // The program's 1000 bytes come first and the package starts right behind them.
  EXPECT_EQ(region->begin, 1000u);
  const auto result = extract_7z_archive(single, out_, nullptr, *region);
  ASSERT_EQ(result.hr, S_OK);
  EXPECT_EQ(read(out_ / "config.ini"), "[Configuration]\n");

  // A trailer whose range does not end where the trailer starts names nothing.
  std::string bytes = read(single);
  // Flipping the lowest bit moves the offset by one while the size stays, so the range no longer
  // ends at the trailer.
  bytes[bytes.size() - 16] ^= 1;  // the offset's low byte
  std::ofstream(single, std::ios::binary | std::ios::trunc) << bytes;
  EXPECT_FALSE(setup::find_appended_package(single));
  // The bare program has no trailer at all.
  EXPECT_FALSE(setup::find_appended_package(program));
}
