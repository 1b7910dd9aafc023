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

// `damaged` written over `file`: a reader reads `read`; a writer appends after the last record
// that checks, cutting nothing; repair keeps the file aside as it was and rewrites it from what
// read, after which a repair finds nothing. What the first repair found.
reg::hive::damage read_appended_and_repaired(const fs::path& file, const std::vector<BYTE>& damaged,
                                             const std::u16string& read) {
  write_bytes(file, damaged);
  reg::hive reader(file);
  EXPECT_EQ(values_of(reader), read);

  reg::hive writer(file);
  EXPECT_EQ(write(writer, set(uninstall, u"Later", 9)), 0u);
  const std::u16string written = values_of(writer);
  EXPECT_NE(written.find(u"/Later=9"), std::u16string::npos);
  const std::vector<BYTE> appended = read_bytes(file);
  EXPECT_GT(appended.size(), damaged.size());
  EXPECT_TRUE(appended.size() >= damaged.size() &&
              std::equal(damaged.begin(), damaged.end(), appended.begin()));

  reg::hive repairer(file);
  reg::hive::damage found;
  EXPECT_EQ(repairer.repair(found), 0u);
  EXPECT_EQ(found.read_error, DWORD(ERROR_REGISTRY_CORRUPT));
  if (found.kept_as.empty()) {
    ADD_FAILURE() << "not kept aside";
    return found;
  }
  EXPECT_EQ(read_bytes(file.parent_path() / found.kept_as), appended);
  reg::hive fresh(file);
  EXPECT_EQ(values_of(fresh), written);
  reg::hive::damage again;
  EXPECT_EQ(fresh.repair(again), 0u);
  EXPECT_EQ(again.read_error, 0u);
  EXPECT_FALSE(again.damaged_header);
  EXPECT_TRUE(again.kept_as.empty());
  fs::remove(file.parent_path() / found.kept_as);
  return found;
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
    const reg::hive::damage found = read_appended_and_repaired(file, damaged, c.read);
    EXPECT_EQ(found.lost_records, c.lost);
    EXPECT_FALSE(found.damaged_header);
  }
}

// One flipped bit of the header: the records after it are read as after a damaged record, and
// repair keeps the file aside and writes it anew with a whole header.
TEST_F(HiveDamage, RecordsAfterAHeaderWithADamagedFieldAreReadAndTheFileIsKeptAsideOnRepair) {
  const fs::path file = folder_ / "user.hive";
  write_installed_hive(file);
  const std::vector<BYTE> whole = read_bytes(file);
  reg::hive intact(file);
  const std::u16string all = values_of(intact);
  ASSERT_NE(all.find(u"UpdateAddress"), std::u16string::npos);
  struct flip_case {
    const char* what;
    std::size_t byte;
    BYTE bit;
  };
  const flip_case cases[] = {
      {"the magic's first byte", 0, 0x01},
      {"the magic's last byte", 7, 0x80},
      {"the version to 0", 8, 0x02},
      // A later version only when some record does not read as this one's.
      {"the version to 3", 8, 0x01},
      {"the version's top bit", 11, 0x80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> damaged = whole;
    damaged[c.byte] ^= c.bit;
    const reg::hive::damage found = read_appended_and_repaired(file, damaged, all);
    EXPECT_TRUE(found.damaged_header);
    EXPECT_EQ(found.lost_records, 0u);
    // Written anew with a whole header.
    const std::vector<BYTE> rewritten = read_bytes(file);
    EXPECT_TRUE(rewritten.size() >= 12 && std::equal(whole.begin(), whole.begin() + 12, rewritten.begin()));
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
  // A hive of a later version stays as it is: one of its header alone, and one with a record
  // this version does not read (a kind of change it does not know).
  const std::vector<BYTE> header{'T', 'E', 'S', 'S', 'H', 'I', 'V', 'E', 3, 0, 0, 0};
  write_installed_hive(folder_ / "records.hive");
  std::vector<BYTE> with_records = read_bytes(folder_ / "records.hive");
  with_records[8] = 3;
  const std::vector<BYTE> unknown_record{9, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0};
  with_records.insert(with_records.end(), unknown_record.begin(), unknown_record.end());
  for (const auto& [what, bytes] : {std::pair{"header", header}, std::pair{"records", with_records}}) {
    SCOPED_TRACE(what);
    setenv("XDG_CONFIG_HOME", (folder_ / "newer" / what).c_str(), 1);
    const fs::path newer = tess::registry::user_hive_path();
    fs::create_directories(newer.parent_path());
    write_bytes(newer, bytes);
    tess::registry::hive_repair found;
    EXPECT_EQ(tess::registry::repair_hive(HKEY_CURRENT_USER, found), ERROR_REGISTRY_CORRUPT);
    EXPECT_TRUE(found.newer_version);
    EXPECT_FALSE(found.damaged_header);
    EXPECT_TRUE(found.kept_as.empty());
    EXPECT_EQ(read_bytes(newer), bytes);
  }
}
