// A hive file damaged on disk: a record that does not check but is followed by records that do is
// damage, not a torn tail; the records that check are read and never cut off, and the file is kept
// aside before it is rewritten. A file that is no hive at all is moved aside and a new one begins.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/registry/detail/hive.hpp"
#include "platform/registry/hive_repair.hpp"
#include "platform/registry/tests/registry_fixture.hpp"
#include "platform/registry/write_batch.hpp"

namespace {

namespace fs = std::filesystem;
namespace reg = tess::registry::detail;
using HiveDamage = registry_test;

std::vector<BYTE> read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& file, const std::vector<BYTE>& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Offsets of the records of a hive file (after its 12-byte header).
std::vector<std::size_t> record_offsets(const std::vector<BYTE>& file) {
  std::vector<std::size_t> at;
  for (std::size_t p = 12; p + 8 <= file.size();) {
    at.push_back(p);
    p += 8 + (std::size_t(file[p]) | std::size_t(file[p + 1]) << 8 | std::size_t(file[p + 2]) << 16 |
              std::size_t(file[p + 3]) << 24);
  }
  return at;
}

DWORD write(reg::hive& h, reg::change c) {
  return h.write(c, [](const reg::key_node&) -> DWORD { return 0; });
}

reg::change set(reg::key_path key, std::u16string name, BYTE value) {
  return {reg::change::set_value, std::move(key), std::move(name), REG_DWORD, {value, 0, 0, 0}};
}

// "key/value=byte" for every value of the tree, in order.
void list_values(const reg::key_node& n, const std::u16string& path, std::u16string& out) {
  for (const auto& v : n.values) out += path + u"/" + v.name + u"=" + char16_t(u'0' + v.data[0]) + u"|";
  for (const auto& [folded, child] : n.children) list_values(*child, path + u"\\" + child->name, out);
}

std::u16string values_of(reg::hive& h) {
  std::u16string out;
  EXPECT_EQ(h.read([&](const reg::key_node& root) -> DWORD {
    list_values(root, u"", out);
    return 0;
  }),
            0u);
  return out;
}

const reg::key_path uninstall{u"Software", u"Uninstall", u"Tessaline"};
const reg::key_path settings{u"Software", u"QVX Software", u"Tessaline", u"1"};

// A hive as setup and the program leave it: the Uninstall entry's values one record each, a save
// of the settings whose records continue each other's paths, then the update address.
void write_installed_hive(const fs::path& file) {
  reg::hive h(file);
  ASSERT_EQ(write(h, {reg::change::create_key, uninstall, {}, 0, {}}), 0u);
  ASSERT_EQ(write(h, set(uninstall, u"DisplayName", 1)), 0u);
  ASSERT_EQ(write(h, set(uninstall, u"UninstallString", 2)), 0u);
  {
    tess::registry::write_batch batch;
    ASSERT_EQ(write(h, {reg::change::create_key, settings, {}, 0, {}}), 0u);
    for (BYTE i = 0; i < 4; ++i)
      ASSERT_EQ(write(h, set(settings, u"s" + std::u16string(1, u'a' + i), i)), 0u);
    // The next key of the save names its whole path.
    reg::key_path window = settings;
    window.push_back(u"Window");
    ASSERT_EQ(write(h, {reg::change::create_key, window, {}, 0, {}}), 0u);
    ASSERT_EQ(write(h, set(window, u"w", 5)), 0u);
  }
  ASSERT_EQ(write(h, set({u"Software", u"QVX Software", u"Tessaline"}, u"UpdateAddress", 7)), 0u);
}

}  // namespace

TEST_F(HiveDamage, RecordsThatCheckAfterADamagedOneAreReadKeptByWritersAndTheFileIsKeptAsideOnRepair) {
  const fs::path file = folder_ / "user.hive";
  write_installed_hive(file);
  const std::vector<BYTE> whole = read_bytes(file);
  const std::vector<std::size_t> at = record_offsets(whole);
  ASSERT_EQ(at.size(), 11u);
  reg::hive intact(file);
  const std::u16string all = values_of(intact);
  auto without = [&](std::initializer_list<std::u16string_view> gone) {
    std::u16string out = all;
    for (auto g : gone) {
      // The whole entry "<key>/<name>=<digit>|".
      const std::size_t at = out.find(std::u16string(g) + u"=");
      const std::size_t start = out.rfind(u'|', at) == std::u16string::npos ? 0 : out.rfind(u'|', at) + 1;
      out.erase(start, out.find(u'|', at) + 1 - start);
    }
    return out;
  };
  struct damage_case {
    const char* what;
    std::size_t byte;     // flipped in the file
    std::u16string read;  // the values that must read
    std::uint64_t lost;
  };
  const damage_case cases[] = {
      // The key's record: the values set in it still read, the key made for them.
      {"the first record", at[0] + 18, all, 1},
      {"a value of the Uninstall entry", at[1] + 20, without({u"/DisplayName"}), 1},
      // The batch's first record holds the path the next ones of its key continue: their key is
      // unknown; the next key of the batch still reads.
      {"the head of a save", at[3] + 12, without({u"/sa", u"/sb", u"/sc", u"/sd"}), 5},
      // So are those after a damaged record inside a save.
      {"a record inside a save", at[5] + 30, without({u"/sb", u"/sc", u"/sd"}), 3},
      {"a record's length", at[2] + 1, without({u"/UninstallString"}), 1},
      {"the last record", whole.size() - 2, without({u"/UpdateAddress"}), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> damaged = whole;
    damaged[c.byte] ^= 0x10;
    write_bytes(file, damaged);
    reg::hive reader(file);
    EXPECT_EQ(values_of(reader), c.read);

    // A writer appends after the last record that checks; nothing is cut.
    reg::hive writer(file);
    ASSERT_EQ(write(writer, set(uninstall, u"Later", 9)), 0u);
    const std::u16string written = values_of(writer);
    EXPECT_NE(written.find(u"/Later=9"), std::u16string::npos);
    const std::vector<BYTE> appended = read_bytes(file);
    ASSERT_GT(appended.size(), damaged.size());
    EXPECT_TRUE(std::equal(damaged.begin(), damaged.end(), appended.begin()));

    // Repair keeps the file aside as it was and rewrites it from what read.
    reg::hive repairer(file);
    reg::hive::damage found;
    EXPECT_EQ(repairer.repair(found), 0u);
    EXPECT_EQ(found.read_error, DWORD(ERROR_REGISTRY_CORRUPT));
    EXPECT_EQ(found.lost_records, c.lost);
    ASSERT_FALSE(found.kept_as.empty());
    EXPECT_EQ(read_bytes(folder_ / found.kept_as), appended);
    reg::hive fresh(file);
    EXPECT_EQ(values_of(fresh), written);
    reg::hive::damage again;
    EXPECT_EQ(fresh.repair(again), 0u);
    EXPECT_EQ(again.read_error, 0u);
    EXPECT_TRUE(again.kept_as.empty());
    fs::remove(folder_ / found.kept_as);
  }
}

TEST_F(HiveDamage, ATornLastRecordIsStillCutOffWithoutAnyFileKeptAside) {
  const fs::path file = folder_ / "user.hive";
  write_installed_hive(file);
  std::vector<BYTE> torn = read_bytes(file);
  torn.resize(torn.size() - 3);
  write_bytes(file, torn);
  reg::hive reader(file);
  reg::hive::damage found;
  EXPECT_EQ(reader.repair(found), 0u);
  EXPECT_EQ(found.read_error, 0u);
  EXPECT_EQ(found.lost_records, 0u);
  EXPECT_EQ(values_of(reader).find(u"UpdateAddress"), std::u16string::npos);
  ASSERT_EQ(write(reader, set(settings, u"later", 9)), 0u);
  reg::hive fresh(file);
  EXPECT_NE(values_of(fresh).find(u"later=9"), std::u16string::npos);
  for (const auto& entry : fs::directory_iterator(folder_))
    EXPECT_EQ(entry.path().filename().string().find(".damaged"), std::string::npos) << entry.path();
}

// Through the registry calls: a hive that is no hive at all is moved aside at repair and a new
// one begins; an empty one is a new hive as it is; one of a later version is left alone.
TEST_F(HiveDamage, AnUnreadableUserHiveIsMovedAsideAndANewOneBegins) {
  struct unreadable_case {
    const char* what;
    void (*make)(const fs::path&);
    LSTATUS read_before;  // of a read before the repair
    bool moved;
  };
  const unreadable_case cases[] = {
      {"empty", [](const fs::path& f) { write_bytes(f, {}); }, ERROR_FILE_NOT_FOUND, false},
      {"header cut",
       [](const fs::path& f) {
         write_bytes(f, {'T', 'E', 'S', 'S'});
       },
       ERROR_REGISTRY_CORRUPT, true},
      {"another file", [](const fs::path& f) { write_bytes(f, std::vector<BYTE>(64, BYTE('x'))); },
       ERROR_REGISTRY_CORRUPT, true},
      {"a folder", [](const fs::path& f) { fs::create_directory(f); }, ERROR_ACCESS_DENIED, true},
      {"a link", [](const fs::path& f) { fs::create_symlink("/etc/hostname", f); }, ERROR_ACCESS_DENIED,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setenv("XDG_CONFIG_HOME", (folder_ / c.what).c_str(), 1);
    const fs::path hive = tess::registry::user_hive_path();
    fs::create_directories(hive.parent_path());
    c.make(hive);
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &k), c.read_before);
    tess::registry::hive_repair found;
    EXPECT_EQ(tess::registry::repair_hive(HKEY_CURRENT_USER, found), ERROR_SUCCESS);
    EXPECT_EQ(found.unreadable, c.moved);
    EXPECT_EQ(!found.kept_as.empty(), c.moved);
    EXPECT_EQ(fs::exists(fs::symlink_status(found.kept_as)), c.moved);
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, u"Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
        ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(hive)));
    reg::hive fresh(hive);
    EXPECT_EQ(fresh.read([](const reg::key_node& root) -> DWORD { return root.child(u"Software") ? 0 : 1; }),
              0u);
  }
  // A hive of a later version stays as it is.
  setenv("XDG_CONFIG_HOME", (folder_ / "newer").c_str(), 1);
  const fs::path newer = tess::registry::user_hive_path();
  fs::create_directories(newer.parent_path());
  const std::vector<BYTE> header{'T', 'E', 'S', 'S', 'H', 'I', 'V', 'E', 9, 0, 0, 0};
  write_bytes(newer, header);
  tess::registry::hive_repair found;
  EXPECT_EQ(tess::registry::repair_hive(HKEY_CURRENT_USER, found), ERROR_REGISTRY_CORRUPT);
  EXPECT_TRUE(found.newer_version);
  EXPECT_TRUE(found.kept_as.empty());
  EXPECT_EQ(read_bytes(newer), header);
}
