// Replaying a journal of several megabytes, read in windows, into a fresh tree.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry/detail/hive.hpp"
#include "platform/registry/tests/registry_fixture.hpp"
#include "platform/registry/write_batch.hpp"

namespace {

namespace reg = tess::registry::detail;
using HiveReplay = registry_test;

// The tree as text: key names, values with type and data, children in enumeration order.
void describe(const reg::key_node& n, std::u16string& out) {
  out += u'[';
  out += n.name;
  for (const auto& v : n.values) {
    out += u'|';
    out += v.name;
    out += {u':', char16_t(u'0' + v.type), u':'};
    for (BYTE b : v.data) out += char16_t(b);
  }
  for (const auto& [folded, child] : n.children) describe(*child, out);
  out += u']';
}

std::u16string tree_of(reg::hive& h) {
  std::u16string out;
  EXPECT_EQ(h.read([&](const reg::key_node& root) -> DWORD {
    describe(root, out);
    return 0;
  }),
            0u);
  return out;
}

DWORD write(reg::hive& h, reg::change c) {
  return h.write(c, [](const reg::key_node&) -> DWORD { return 0; });
}

std::vector<BYTE> bytes(std::size_t size, unsigned seed) {
  std::vector<BYTE> out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = BYTE(seed * 131 + i * 7);
  return out;
}

}  // namespace

TEST_F(HiveReplay, AFreshReaderOfALargeJournalBuildsTheWritersTree) {
  struct torn_case {
    const char* what;
    std::size_t last_size;   // the last change's data
    std::size_t torn_after;  // bytes of it written before the crash; 0: it is whole
  };
  const torn_case cases[] = {
      {"whole journal", 100, 0},
      {"torn in a record's frame", 100, 5},
      {"torn in a record longer than the read window", 3u << 20, 2u << 20},
      {"a record longer than the read window", 3u << 20, 0},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    const auto file = folder_ / (std::string("replay-") + std::to_string(&tc - cases) + ".hive");
    reg::hive writer(file);
    {
      tess::registry::write_batch batch;
      // Keys made, filled, overwritten, renamed and deleted, values of sizes that make records
      // straddle the read window's edges.
      for (unsigned i = 0; i < 3000; ++i) {
        const reg::key_path key{u"Root", {u'K', char16_t(u'a' + i % 20)}};
        const std::u16string name{u'v', char16_t(u'A' + i % 40)};
        if (i % 40 == 0) {
          ASSERT_EQ(write(writer, {reg::change::create_key, key, {}, 0, {}}), 0u);
        }
        ASSERT_EQ(write(writer, {reg::change::set_value, key, name, REG_BINARY, bytes(i % 1500 + 1, i)}), 0u);
        if (i % 7 == 0) write(writer, {reg::change::delete_value, key, name, 0, {}});
        if (i % 500 == 499) write(writer, {reg::change::delete_tree, key, {}, 0, {}});
        if (i % 1000 == 777)
          write(writer, {reg::change::rename_key, key, {u'M', char16_t(u'0' + i / 1000)}, 0, {}});
      }
      const reg::key_path last{u"Root", u"Last"};
      ASSERT_EQ(write(writer, {reg::change::create_key, last, {}, 0, {}}), 0u);
      ASSERT_EQ(batch.commit(), 0);
      // The last change is appended on its own, torn as a crash would leave it.
      if (tc.torn_after) reg::hive::inject_append_failure(tc.torn_after);
      EXPECT_EQ(write(writer, {reg::change::set_value, last, u"big", REG_BINARY, bytes(tc.last_size, 9)}),
                0u);
      EXPECT_EQ(batch.commit(), tc.torn_after ? LONG(ERROR_REGISTRY_IO_FAILED) : 0);
    }
    const std::u16string expected = tree_of(writer);
    EXPECT_EQ(expected.find(u"|big:") == std::u16string::npos, tc.torn_after != 0);
    reg::hive reader(file);
    EXPECT_EQ(tree_of(reader), expected);
    // A change after the torn tail cuts it off; a reader takes that up.
    ASSERT_EQ(write(writer, {reg::change::set_value, {u"Root"}, u"after", REG_DWORD, bytes(4, 1)}), 0u);
    EXPECT_EQ(tree_of(reader), tree_of(writer));
    reg::hive later(file);
    EXPECT_EQ(tree_of(later), tree_of(writer));
  }
}

namespace {

// CRC-32 (ISO-HDLC), bit by bit, as the journal frames hold it.
std::uint32_t crc32_of(const std::vector<BYTE>& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (BYTE b : bytes) {
    crc ^= b;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put_u32(std::vector<BYTE>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(BYTE(v >> (8 * i)));
}

// A journal as files of the first version hold it: a header and records with whole paths.
std::vector<BYTE> first_version_journal(const std::vector<reg::change>& changes) {
  std::vector<BYTE> out{'T', 'E', 'S', 'S', 'H', 'I', 'V', 'E'};
  put_u32(out, 1);
  for (const auto& c : changes) {
    const std::vector<BYTE> record = reg::encode(c);
    put_u32(out, std::uint32_t(record.size()));
    put_u32(out, crc32_of(record));
    out.insert(out.end(), record.begin(), record.end());
  }
  return out;
}

}  // namespace

// Files written before records could continue the previous record's path still replay, also
// with a torn last record; changes appended to them read back in this process and in others.
TEST_F(HiveReplay, AFileOfWholePathRecordsReplaysAndTakesNewRecords) {
  const reg::key_path tess{u"Software", u"Tess"}, sub{u"Software", u"Tess", u"Sub"},
      renamed{u"Software", u"Tess", u"Renamed"}, staging{u"Software", u"Tess", u"Staging"},
      other{u"Software", u"Other"};
  const std::vector<reg::change> changes{
      {reg::change::create_key, sub, {}, 0, {}},
      {reg::change::set_value, tess, u"v", REG_DWORD, bytes(4, 1)},
      {reg::change::set_value, sub, u"s", REG_BINARY, bytes(30, 2)},
      {reg::change::set_value, tess, u"w", REG_DWORD, bytes(4, 3)},
      {reg::change::delete_value, tess, u"w", 0, {}},
      {reg::change::rename_key, sub, u"Renamed", 0, {}},
      {reg::change::create_key, {u"Software", u"Tess", u"Gone", u"Deep"}, {}, 0, {}},
      {reg::change::delete_tree, {u"Software", u"Tess", u"Gone"}, {}, 0, {}},
      {reg::change::create_key, staging, {}, 0, {}},
      {reg::change::set_value, staging, u"x", REG_DWORD, bytes(4, 4)},
      // Staging becomes Live; a Live key there would become Backup (named in the data, UTF-16).
      {reg::change::replace_key, staging, u"Live", 0, {'B', 0, 'a', 0, 'c', 0, 'k', 0, 'u', 0, 'p', 0}},
      {reg::change::create_key, other, {}, 0, {}},
      {reg::change::set_value, other, u"o", REG_DWORD, bytes(4, 5)},
      {reg::change::clear_tree, other, {}, 0, {}},
      {reg::change::set_value, renamed, u"last", REG_BINARY, bytes(40, 6)},
  };
  // Written afterwards: a key and values in it, so that records continue each other's paths.
  const std::vector<reg::change> appended{
      {reg::change::create_key, {u"Software", u"Tess", u"Renamed", u"New"}, {}, 0, {}},
      {reg::change::set_value, {u"Software", u"Tess", u"Renamed", u"New"}, u"a", REG_DWORD, bytes(4, 7)},
      {reg::change::set_value, {u"Software", u"Tess", u"Renamed", u"New"}, u"b", REG_DWORD, bytes(4, 8)},
      {reg::change::set_value, tess, u"v", REG_DWORD, bytes(4, 9)},
  };
  struct torn_case {
    const char* what;
    std::size_t cut;  // bytes missing at the end of the file (of its last record)
  };
  for (const torn_case tc : {torn_case{"whole", 0}, torn_case{"last record torn", 11}}) {
    SCOPED_TRACE(tc.what);
    const auto old_file = folder_ / (std::string("old-") + std::to_string(tc.cut) + ".hive");
    const auto new_file = folder_ / (std::string("new-") + std::to_string(tc.cut) + ".hive");
    std::vector<BYTE> journal = first_version_journal(changes);
    journal.resize(journal.size() - tc.cut);
    {
      FILE* f = std::fopen(old_file.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(journal.data(), 1, journal.size(), f);
      std::fclose(f);
    }
    // The same changes written now (the torn one left out) give the tree to expect.
    reg::hive expected(new_file);
    for (std::size_t i = 0; i + (tc.cut ? 1 : 0) < changes.size(); ++i)
      ASSERT_EQ(write(expected, changes[i]), 0u);
    reg::hive old(old_file);
    EXPECT_EQ(tree_of(old), tree_of(expected));

    struct stat before {};
    ASSERT_EQ(::stat(old_file.c_str(), &before), 0);
    {
      tess::registry::write_batch batch;
      for (const auto& c : appended) {
        ASSERT_EQ(write(old, c), 0u);
        ASSERT_EQ(write(expected, c), 0u);
      }
    }
    EXPECT_EQ(tree_of(old), tree_of(expected));
    reg::hive fresh(old_file);
    EXPECT_EQ(tree_of(fresh), tree_of(expected));
    EXPECT_NE(tree_of(fresh).find(u"|a:"), std::u16string::npos);
    // The header now names the version that holds such records, in a new file: a reader of the
    // first version that has the old one open sees it replaced and refuses the new one, instead
    // of cutting the records it cannot read off as damage.
    struct stat after {};
    ASSERT_EQ(::stat(old_file.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    BYTE header[12] = {};
    FILE* f = std::fopen(old_file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fread(header, 1, sizeof header, f), sizeof header);
    std::fclose(f);
    EXPECT_EQ(header[8], 2);
  }
}

// Compaction renames a new file over the journal, and file systems hand a deleted file's inode
// number to the next file made. A reader must not take a later replacement that got the number
// of the file it replayed for that file: it reads the replacement from its start.
TEST_F(HiveReplay, AReplacementUnderTheNumberOfTheReplayedFileIsReadFromItsStart) {
  const auto file = folder_ / "user.hive";
  const auto other_file = folder_ / "other.hive";
  const reg::key_path key{u"Software", u"Tess"}, other_key{u"Software", u"Other"};
  reg::hive first(file);
  ASSERT_EQ(write(first, {reg::change::create_key, key, {}, 0, {}}), 0u);
  for (unsigned i = 0; i < 20; ++i)
    ASSERT_EQ(write(first, {reg::change::set_value, key, std::u16string{u'v', char16_t(u'a' + i)}, REG_BINARY,
                            bytes(37, i)}),
              0u);
  reg::hive reader(file);
  const std::u16string first_tree = tree_of(reader);
  ASSERT_EQ(first_tree, tree_of(first));
  struct stat replayed {};
  ASSERT_EQ(::stat(file.c_str(), &replayed), 0);

  reg::hive other(other_file);
  ASSERT_EQ(write(other, {reg::change::create_key, other_key, {}, 0, {}}), 0u);
  for (unsigned i = 0; i < 40; ++i)
    ASSERT_EQ(write(other, {reg::change::set_value, other_key, std::u16string{u'w', char16_t(u'A' + i)},
                            REG_BINARY, bytes(53, i + 100)}),
              0u);
  const std::u16string other_tree = tree_of(other);
  ASSERT_NE(other_tree, first_tree);
  // Replaced as compaction does, until a replacement has the replayed file's number (ext4 hands
  // it back at the second) or a few replacements have not.
  for (int round = 0; round < 8; ++round) {
    const auto temporary = folder_ / "user.hive.next";
    std::filesystem::copy_file(other_file, temporary, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(temporary, file);
    struct stat now {};
    ASSERT_EQ(::stat(file.c_str(), &now), 0);
    if (now.st_ino == replayed.st_ino) break;
  }
  EXPECT_EQ(tree_of(reader), other_tree);
}
