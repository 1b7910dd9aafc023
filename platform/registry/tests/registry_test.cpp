/*
 * Drives the registry calls end to end over hive files in a temporary folder: values, enumeration,
 * deletion, renaming, limits, torn appends, compaction, batches, key replacement and file modes.
 * Many tests act through HKEY handles and then open a separate hive object on the same file, which
 * has to rebuild the tree from disk as another process would. Keys are not shared between tests,
 * since registry_test gives each one a fresh folder. The record limit and the injected append
 * failure are process-wide, however, so a test that sets one must restore it or use it up before
 * it ends.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/base/utf.hpp"
#include "platform/registry/detail/hive.hpp"
#include "platform/registry/replace_key.hpp"
#include "platform/registry/tests/registry_fixture.hpp"
#include "platform/registry/write_batch.hpp"

namespace {

// A failed creation is recorded but does not end the test, because ASSERT_EQ works only in
// functions that return void; the caller goes on with whatever k holds.
HKEY create(HKEY root, const char16_t* path, REGSAM sam = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
  HKEY k = nullptr;
  EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, sam, nullptr, &k, disposition),
            0);
  return k;
}

// Checks the type as well, so a value of another type that happens to fit in 4 bytes does not pass
// for a DWORD.
DWORD get_dword(HKEY k, const char16_t* name) {
  DWORD v = 0, type = 0, size = 4;
  EXPECT_EQ(RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size), 0);
  EXPECT_EQ(type, REG_DWORD);
  return v;
}

// A failed ASSERT_EQ returns from this helper only; the calling test carries on.
void set_dword(HKEY k, const char16_t* name, DWORD v) {
  ASSERT_EQ(RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), 0);
}

// Asks for index 0, 1, 2 and so on until a call fails. Any error ends the list, not just
// ERROR_NO_MORE_ITEMS, so a failure in the middle shows up as missing names.
std::vector<std::u16string> sub_keys(HKEY k) {
  std::vector<std::u16string> out;
  for (DWORD i = 0;; ++i) {
    char16_t name[256];
    // Set again in each round, because the call replaces it with the length of the name, without
    // the terminator.
    DWORD len = 256;
    if (RegEnumKeyExW(k, i, name, &len, nullptr, nullptr, nullptr, nullptr) != 0) break;
    out.emplace_back(name, len);
  }
  return out;
}

}  // namespace

TEST_F(registry_test, typed_values_round_trip_and_names_ignore_case) {
  DWORD disposition = 0;
  HKEY k = create(HKEY_CURRENT_USER, u"Software\\Tess\\App", KEY_ALL_ACCESS, &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  const char16_t text[] = u"hello";
  const std::uint64_t q = 0x1122334455667788ull;
  const BYTE blob[] = {1, 2, 3};
  // The literal adds a terminator of its own: a, null, b, c, null, null are six units, 12 bytes,
  // holding two strings and the empty one that closes the list.
  const char16_t multi[] = u"a\0bc\0";
  ASSERT_EQ(RegSetValueExW(k, u"Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), 0);
  ASSERT_EQ(RegSetValueExW(k, u"Big", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&q), 8), 0);
  ASSERT_EQ(RegSetValueExW(k, u"Blob", 0, REG_BINARY, blob, 3), 0);
  ASSERT_EQ(RegSetValueExW(k, u"Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof multi),
            0);
  // A null name addresses the key's unnamed value; the query for an empty name further down must
  // find the same one.
  ASSERT_EQ(RegSetValueExW(k, nullptr, 0, REG_NONE, nullptr, 0), 0);
  set_dword(k, u"Count", 7);
  RegCloseKey(k);

  HKEY again = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\tess\\APP", 0, KEY_READ, &again), 0);
  EXPECT_EQ(get_dword(again, u"COUNT"), 7u);
  DWORD type = 0, size = 0;
  // Without a buffer the call reports only type and size: hello and its terminator are 6 units, 12
  // bytes.
  ASSERT_EQ(RegQueryValueExW(again, u"text", nullptr, &type, nullptr, &size), 0);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, sizeof text);
  char16_t small[2];
  // The 4-byte buffer cannot take the 12 stored bytes. The call fails but still reports the size
  // needed, so a caller can allocate and ask again.
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExW(again, u"text", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof text);
  std::uint64_t q2 = 0;
  size = 8;
  ASSERT_EQ(RegQueryValueExW(again, u"big", nullptr, &type, reinterpret_cast<BYTE*>(&q2), &size), 0);
  EXPECT_EQ(type, REG_QWORD);
  EXPECT_EQ(q2, q);
  ASSERT_EQ(RegQueryValueExW(again, u"", nullptr, &type, nullptr, &size), 0);
  EXPECT_EQ(type, REG_NONE);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(RegQueryValueExW(again, u"missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // The key name keeps the case it was created with.
  HKEY tess = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software", 0, KEY_READ, &tess), 0);
  EXPECT_EQ(sub_keys(tess), std::vector<std::u16string>{u"Tess"});
  RegCloseKey(tess);
  RegCloseKey(again);

  // Another reader of the same file (as a second process would be) sees the same tree.
  tess::registry::detail::hive other(tess::registry::user_hive_path());
  DWORD e = other.read([](const tess::registry::detail::key_node& root) -> DWORD {
    auto* app = root.child(u"software")->child(u"TESS")->child(u"app");
    // The six are Text, Big, Blob, Multi, the unnamed value and Count.
    return app && app->values.size() == 6 ? 0 : 1;
  });
  EXPECT_EQ(e, 0u);
}

TEST_F(registry_test, enumeration_is_sorted_ignoring_case_and_reports_short_buffers) {
  HKEY k = create(HKEY_CURRENT_USER, u"Enum");
  for (const char16_t* n : {u"zeta", u"Alpha", u"beta", u"00001"}) RegCloseKey(create(k, n));
  EXPECT_EQ(sub_keys(k), (std::vector<std::u16string>{u"00001", u"Alpha", u"beta", u"zeta"}));
  // Index 1 is Alpha, whose five characters and terminator need 6 units, so 4 are too few.
  char16_t name[4];
  DWORD len = 4;
  EXPECT_EQ(RegEnumKeyExW(k, 1, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  len = 6;
  char16_t name6[6];
  // Four sub-keys have the indexes 0 to 3, so 4 is past the end whatever the buffer holds.
  EXPECT_EQ(RegEnumKeyExW(k, 4, name6, &len, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  // Values, unlike sub-keys, are listed in the order they were first set: second stays at index 0
  // although first sorts before it.
  set_dword(k, u"second", 2);
  set_dword(k, u"first", 1);
  set_dword(k, u"SECOND", 3);  // replaces, keeps its place
  char16_t vname[16];
  DWORD vlen = 16, type = 0;
  ASSERT_EQ(RegEnumValueW(k, 0, vname, &vlen, nullptr, &type, nullptr, nullptr), 0);
  // The name also keeps its first spelling, although the last write called it SECOND.
  EXPECT_EQ(std::u16string(vname, vlen), u"second");
  DWORD subs = 0, values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subs, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            0);
  EXPECT_EQ(subs, 4u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(get_dword(k, u"second"), 3u);
  RegCloseKey(k);
}

TEST_F(registry_test, deleting_values_keys_and_trees) {
  HKEY k = create(HKEY_CURRENT_USER, u"Del\\Child\\Grand");
  set_dword(k, u"v", 1);
  RegCloseKey(k);
  HKEY del = create(HKEY_CURRENT_USER, u"Del");
  set_dword(del, u"top", 1);
  EXPECT_EQ(RegDeleteKeyW(del, u"Child"), ERROR_ACCESS_DENIED);  // has sub-keys
  EXPECT_EQ(RegDeleteKeyValueW(del, u"Child\\Grand", u"v"), 0);
  EXPECT_EQ(RegDeleteKeyValueW(del, u"Child\\Grand", u"v"), ERROR_FILE_NOT_FOUND);
  // Works from the bottom up: once Grand has gone, Child has no sub-keys left and can be deleted
  // by the call that was refused above.
  EXPECT_EQ(RegDeleteKeyW(del, u"Child\\Grand"), 0);
  EXPECT_EQ(RegDeleteKeyW(del, u"Child"), 0);
  // This handle is to B, while the deletion below names its parent A, so B vanishes under an open
  // handle.
  HKEY deep = create(del, u"A\\B");
  EXPECT_EQ(RegDeleteTreeW(del, u"A"), 0);
  EXPECT_EQ(RegDeleteTreeW(del, u"A"), ERROR_FILE_NOT_FOUND);
  // A handle whose key has gone reports it.
  DWORD v = 0;
  EXPECT_EQ(RegSetValueExW(deep, u"x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_KEY_DELETED);
  RegCloseKey(deep);
  RegCloseKey(create(del, u"C"));
  EXPECT_EQ(RegDeleteTreeW(del, nullptr), 0);  // empties the key itself
  // Both kinds of content must go, the sub-key C and the value top, while del itself stays usable:
  // the queries below report a missing value, not a deleted key.
  EXPECT_TRUE(sub_keys(del).empty());
  DWORD type;
  EXPECT_EQ(RegQueryValueExW(del, u"top", nullptr, &type, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueW(del, u"top"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(del);
}

TEST_F(registry_test, rename_moves_the_whole_tree_and_refuses_an_existing_name) {
  HKEY k = create(HKEY_CURRENT_USER, u"Software\\P\\Product\\1\\Inner");
  set_dword(k, u"v", 5);
  RegCloseKey(k);
  HKEY p = create(HKEY_CURRENT_USER, u"Software\\P");
  RegCloseKey(create(p, u"Other"));
  // The second argument is a path to the key, the third only its new last component: Product\1
  // becomes Product\1-Backup and stays under Product.
  EXPECT_EQ(RegRenameKey(p, u"Product\\1", u"1-Backup"), 0);
  EXPECT_EQ(RegRenameKey(p, u"Product\\1", u"x"), ERROR_FILE_NOT_FOUND);
  // Product itself still exists, as only its child was renamed, and names compare without regard
  // to case, so product is taken.
  EXPECT_EQ(RegRenameKey(p, u"Other", u"product"), ERROR_ALREADY_EXISTS);
  // A separator in the new name is refused: a rename does not move a key to another parent.
  EXPECT_EQ(RegRenameKey(p, u"Other", u"a\\b"), ERROR_INVALID_PARAMETER);
  HKEY moved = nullptr;
  ASSERT_EQ(RegOpenKeyExW(p, u"Product\\1-Backup\\Inner", 0, KEY_READ, &moved), 0);
  EXPECT_EQ(get_dword(moved, u"v"), 5u);
  RegCloseKey(moved);
  RegCloseKey(p);
}

TEST_F(registry_test, limits_access_rights_and_bad_handles) {
  // One character more than the 255 a key name may have.
  const std::u16string long_key(256, u'k');
  HKEY k = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, long_key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                            nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(
      RegCreateKeyExW(HKEY_CURRENT_USER, u"\\lead", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
      ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"nope", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  // The rights limit the handle, not the creation: ReadOnly is made, yet setting a value and
  // creating a sub-key through ro are both refused.
  HKEY ro = create(HKEY_CURRENT_USER, u"ReadOnly", KEY_READ);
  DWORD v = 1;
  EXPECT_EQ(RegSetValueExW(ro, u"x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyExW(ro, u"sub", 0, nullptr, 0, KEY_READ, nullptr, &k, nullptr), ERROR_ACCESS_DENIED);
  const std::u16string long_value(REG_MAX_VALUE_NAME + 1, u'v');
  HKEY rw = create(HKEY_CURRENT_USER, u"ReadWrite");
  EXPECT_EQ(RegSetValueExW(rw, long_value.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4),
            ERROR_INVALID_PARAMETER);
  RegCloseKey(rw);
  RegCloseKey(ro);
  // A closed handle must be recognised as such, by a second close and by a write, rather than
  // still reach its former key.
  EXPECT_EQ(RegCloseKey(ro), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegSetValueExW(ro, u"x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_INVALID_HANDLE);
}

TEST_F(registry_test, machine_hive_lives_under_the_machine_root) {
  HKEY k = create(HKEY_LOCAL_MACHINE, u"Software\\Tess");
  set_dword(k, u"m", 9);
  RegCloseKey(k);
  EXPECT_TRUE(std::filesystem::exists(folder_ / "machine" / "registry" / "machine.hive"));
  // The same path under the user's root finds nothing, which shows that the two roots have
  // separate trees.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Tess", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
}

TEST_F(registry_test, failed_append_leaves_the_previous_state_and_is_cut_off_later) {
  HKEY k = create(HKEY_CURRENT_USER, u"Crash");
  set_dword(k, u"kept", 1);
  // One append uses the failure up: setting lost fails, while setting after further down succeeds.
  tess::registry::detail::hive::inject_append_failure(5);  // a torn record: the crash case
  DWORD v = 2;
  EXPECT_EQ(RegSetValueExW(k, u"lost", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4),
            ERROR_REGISTRY_IO_FAILED);
  DWORD type;
  // The writer's own tree must drop the change too, or this process would see a value that the
  // file does not hold.
  EXPECT_EQ(RegQueryValueExW(k, u"lost", nullptr, &type, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  // A fresh reader of the file ignores the torn tail.
  tess::registry::detail::hive other(tess::registry::user_hive_path());
  EXPECT_EQ(other.read([](const tess::registry::detail::key_node& root) -> DWORD {
    auto* crash = root.child(u"crash");
    return crash && crash->values.size() == 1 ? 0 : 1;
  }),
            0u);
  // This record must follow the last whole one, not the torn bytes: a reader that stops at the
  // tear would never get to it. The third reader therefore expects two values, kept and after.
  set_dword(k, u"after", 3);
  RegCloseKey(k);
  tess::registry::detail::hive third(tess::registry::user_hive_path());
  EXPECT_EQ(third.read([](const tess::registry::detail::key_node& root) -> DWORD {
    auto* crash = root.child(u"crash");
    return crash && crash->values.size() == 2 && crash->value(u"after") ? 0 : 1;
  }),
            0u);
}

TEST_F(registry_test, a_value_is_stored_for_every_reader_or_refused_around_the_record_limit) {
  // The same limit at 1 MiB instead of 64: the records stay small enough for a loaded machine.
  const std::uint32_t max_record = 1u << 20;
  tess::registry::detail::set_record_limit_for_testing(max_record);
  // The limit applies to the whole process, so a destructor puts the default back however the test
  // body ends.
  struct restore_limit {
    ~restore_limit() {
      tess::registry::detail::set_record_limit_for_testing(tess::registry::detail::max_record);
    }
  } restore;
  HKEY k = create(HKEY_CURRENT_USER, u"Big");
  // The record of a value named "v" with no data, to size the data around the limit.
  const tess::registry::detail::change empty{
      tess::registry::detail::change::set_value, {u"Big"}, u"v", REG_BINARY, {}};
  // A record without data shows the fixed cost, so data of max_record + delta - overhead bytes
  // makes a record of exactly max_record + delta.
  const std::size_t overhead = tess::registry::detail::hive::record_length(empty);
  struct size_case {
    long delta;  // record length minus max_record
    LSTATUS expected;
  };
  for (const size_case& c :
       {size_case{-1, ERROR_SUCCESS}, size_case{0, ERROR_SUCCESS}, size_case{1, ERROR_INVALID_PARAMETER}}) {
    SCOPED_TRACE(c.delta);
    // The limit is 1048576 here: delta 0 gives a record of just that length, which is accepted,
    // and delta 1 gives 1048577, which is refused.
    const std::vector<BYTE> data(std::size_t(long(max_record) + c.delta) - overhead, BYTE(0x5a));
    // Removes the value of the round before, so that a refused write cannot be mistaken for a
    // stored one. The first round has nothing to delete, hence the ignored result.
    RegDeleteValueW(k, u"v");
    EXPECT_EQ(RegSetValueExW(k, u"v", 0, REG_BINARY, data.data(), DWORD(data.size())), c.expected);
    // Stores 9, 10 or 11, so the reader below can tell this round's value from an earlier one by
    // its lowest byte, data[0].
    set_dword(k, u"after", DWORD(c.delta + 10));
    // Another process sees the same as the writer: the value when it was stored, and what came
    // after it in any case.
    tess::registry::detail::hive other(tess::registry::user_hive_path());
    // The result tells the failures apart: 1 when the later value is missing or stale, 2 when an
    // accepted value is missing or has the wrong size, 3 when a refused one reached the file.
    EXPECT_EQ(other.read([&](const tess::registry::detail::key_node& root) -> DWORD {
      auto* big = root.child(u"big");
      if (!big || !big->value(u"after") || big->value(u"after")->data[0] != BYTE(c.delta + 10)) return 1;
      auto* v = big->value(u"v");
      if (c.expected == ERROR_SUCCESS) return v && v->data.size() == data.size() ? 0 : 2;
      return v ? 3 : 0;
    }),
              0u);
    DWORD type, size = 0;
    EXPECT_EQ(RegQueryValueExW(k, u"v", nullptr, &type, nullptr, &size),
              c.expected == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
  }
  RegCloseKey(k);
}

TEST_F(registry_test, a_tail_that_does_not_replay_is_read_once_until_the_file_changes) {
  HKEY k = create(HKEY_CURRENT_USER, u"Tail");
  set_dword(k, u"kept", 1);
  {
    // A record that claims more than any change may hold, as damage or an older writer leaves.
    std::FILE* f = std::fopen(tess::registry::user_hive_path().c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::vector<BYTE> tail(4096, BYTE(0));
    // The claimed length goes into the first 4 bytes of the tail, one above the default limit; the
    // other 4092 bytes stay zero.
    const std::uint32_t len = tess::registry::detail::max_record + 1;
    std::memcpy(tail.data(), &len, 4);
    std::fwrite(tail.data(), 1, tail.size(), f);
    // Closing also flushes the tail, so it is in the file before the reader opens it.
    std::fclose(f);
  }
  tess::registry::detail::hive reader(tess::registry::user_hive_path());
  auto kept_values = [](const tess::registry::detail::key_node& root) -> DWORD {
    auto* tail = root.child(u"tail");
    // 100 stands for a missing key, to keep that apart from a key with no values.
    return tail ? DWORD(tail->values.size()) : 100;
  };
  EXPECT_EQ(reader.read(kept_values), 1u);
  // Five more reads of the unchanged file must leave this count as it is, so the reader has to
  // remember that it has already tried the tail.
  const std::uint64_t first = reader.replayed_bytes();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(reader.read(kept_values), 1u);
  EXPECT_EQ(reader.replayed_bytes(), first);
  // The next write cuts the tail off and appends; the reader takes that up.
  set_dword(k, u"later", 2);
  // The same reader object must notice the changed file and find both kept and later.
  EXPECT_EQ(reader.read(kept_values), 2u);
  RegCloseKey(k);
}

TEST_F(registry_test, journal_is_compacted_without_losing_data) {
  HKEY k = create(HKEY_CURRENT_USER, u"Compact");
  {
    tess::registry::write_batch batch;  // one flush, not 1500
    // Each round overwrites one value, so only the last of the 1500 changes still matters and the
    // rest can be dropped.
    for (DWORD i = 0; i < 1500; ++i) set_dword(k, u"counter", i);
  }
  RegCloseKey(k);
  // Measured after the batch's scope has ended; the bound is 30000 bytes, 20 for each write.
  EXPECT_LT(std::filesystem::file_size(tess::registry::user_hive_path()), 1500u * 20);
  tess::registry::detail::hive other(tess::registry::user_hive_path());
  EXPECT_EQ(other.read([](const tess::registry::detail::key_node& root) -> DWORD {
    auto* v = root.child(u"compact")->value(u"counter");
    DWORD n = 0;
    std::memcpy(&n, v->data.data(), 4);
    // The last round stored 1499; any other number means that an older change survived in its
    // place.
    return n == 1499 ? 0 : 1;
  }),
            0u);
}

TEST_F(registry_test, replacing_the_hive_removes_temporaries_of_killed_writers_only) {
  const std::filesystem::path hive = tess::registry::user_hive_path();
  // No registry call has made the folder yet, so the test makes it in order to plant the files
  // before the first write.
  std::filesystem::create_directories(hive.parent_path());
  struct leftover {
    std::string name;
    bool removed;
  };
  // Of the three, only the one with this hive's name and a numeric suffix has to go. A suffix that
  // is no number, or the name of another hive, means the file is not this hive's leftover.
  const std::vector<leftover> files = {{hive.filename().string() + ".tmp-4242", true},
                                       {hive.filename().string() + ".tmp-notes", false},
                                       {"other.hive.tmp-4242", false}};
  for (const auto& f : files) std::ofstream(hive.parent_path() / f.name) << "partial";
  HKEY k = create(HKEY_CURRENT_USER, u"Fresh");  // the first write creates the hive file
  set_dword(k, u"kept", 1);
  RegCloseKey(k);
  for (const auto& f : files)
    EXPECT_EQ(!std::filesystem::exists(hive.parent_path() / f.name), f.removed) << f.name;
}

TEST_F(registry_test, processes_writing_at_once_lose_nothing) {
  constexpr int processes = 4, writes = 50;
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    // The parent has opened no key at this point, so each child makes its own handle and opens the
    // hive for itself.
    pid_t pid = fork();
    // The children leave through _exit: returning would run the rest of the test and the fixture's
    // TearDown, which deletes the folder the others are writing to. Exit code 1 means the key
    // could not be created, 2 that a write failed.
    if (pid == 0) {
      HKEY k = nullptr;
      if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                          nullptr) != 0)
        _exit(1);
      for (int i = 0; i < writes; ++i) {
        char name_text[32];
        // The names run from p0-0 to p3-49 without a duplicate, so no write replaces another and
        // all 4 * 50 = 200 values must be there at the end.
        std::snprintf(name_text, sizeof name_text, "p%d-%d", p, i);
        const std::u16string name = tess::utf8_to_utf16(name_text);
        DWORD v = DWORD(i);
        if (RegSetValueExW(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4) != 0) _exit(2);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Shared", 0, KEY_READ, &k), 0);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                             nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(values, DWORD(processes * writes));
  RegCloseKey(k);
}

// A hive file that another writer replaced or removed while a batch was open receives the
// batch's changes, not the file it replaced.
TEST_F(registry_test, a_write_batch_follows_a_hive_file_replaced_or_removed_by_another_writer) {
  const auto file = tess::registry::user_hive_path();
  const struct {
    const char* how;
    void (*change_file)(const std::filesystem::path&);
  } cases[] = {
      {"replaced",
       [](const std::filesystem::path& f) {
         // Copying and renaming puts a new file with the same content at the path. A writer that
         // kept the old file open would append to one that no longer has a name.
         const auto copy = f.string() + ".copy";
         std::filesystem::copy_file(f, copy);
         std::filesystem::rename(copy, f);
       }},
      {"removed", [](const std::filesystem::path& f) { std::filesystem::remove(f); }},
  };
  for (const auto& c : cases) {
    HKEY first = create(HKEY_CURRENT_USER, u"First");  // the file exists before the batch
    RegCloseKey(first);
    // The names carry the case, so keys left by the replaced round cannot satisfy the removed one.
    const std::u16string before_name = u"Before-" + tess::utf8_to_utf16(c.how),
                         after_name = u"After-" + tess::utf8_to_utf16(c.how);
    tess::registry::write_batch batch;
    HKEY before = create(HKEY_CURRENT_USER, before_name.c_str());
    set_dword(before, u"v", 1);
    RegCloseKey(before);
    // The file changes in the middle of the batch: Before was made while the old file was in
    // place, After comes later, and both must be in the file found at the path after the commit.
    c.change_file(file);
    HKEY after = create(HKEY_CURRENT_USER, after_name.c_str());
    set_dword(after, u"v", 2);
    RegCloseKey(after);
    // An explicit commit gives a result to check, and it has to come before the read below because
    // batch is still in scope there.
    EXPECT_EQ(batch.commit(), 0) << c.how;
    tess::registry::detail::hive other(file);
    EXPECT_EQ(other.read([&](const tess::registry::detail::key_node& root) -> DWORD {
      auto* b = root.child(before_name);
      auto* a = root.child(after_name);
      return b && b->value(u"v") && a && a->value(u"v") ? 0 : 1;
    }),
              0u)
        << c.how;
  }
}

TEST_F(registry_test, replace_key_swaps_in_one_step_and_keeps_the_old_key_as_backup) {
  HKEY p = create(HKEY_CURRENT_USER, u"Software\\P");
  HKEY cur = create(p, u"1");
  set_dword(cur, u"generation", 1);
  HKEY fresh = create(p, u"1-Saving");
  set_dword(fresh, u"generation", 2);
  // An earlier backup with a sub-key of its own. The swap must discard it, not merge the old key
  // into it; the check that cur has no sub-keys relies on this.
  RegCloseKey(create(p, u"1-Backup\\stale"));
  EXPECT_EQ(tess::registry::replace_key(p, u"1-Saving", u"1", u"1-Backup"), 0);
  EXPECT_EQ(sub_keys(p), (std::vector<std::u16string>{u"1", u"1-Backup"}));
  // Open handles stay with their keys: `cur` is now the backup, `fresh` the current key.
  EXPECT_EQ(get_dword(cur, u"generation"), 1u);
  EXPECT_EQ(get_dword(fresh, u"generation"), 2u);
  EXPECT_EQ(sub_keys(cur), std::vector<std::u16string>{});
  HKEY now = nullptr;
  ASSERT_EQ(RegOpenKeyExW(p, u"1", 0, KEY_READ, &now), 0);
  EXPECT_EQ(get_dword(now, u"generation"), 2u);
  RegCloseKey(now);
  // Without a backup name the old key goes; refused names and a missing replacement change nothing.
  RegCloseKey(create(p, u"next"));
  EXPECT_EQ(tess::registry::replace_key(p, u"next", u"1", nullptr), 0);
  // fresh was the key named 1 until this swap, which kept no backup, so its handle now reports a
  // deleted key.
  EXPECT_EQ(RegQueryValueExW(fresh, u"generation", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(tess::registry::replace_key(p, u"gone", u"1", u"1-Backup"), ERROR_FILE_NOT_FOUND);
  // Refused because the replacement and the key to be replaced are the same; the next call is
  // refused because it gives a path where a plain name is needed.
  EXPECT_EQ(tess::registry::replace_key(p, u"1", u"1", u"x"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(tess::registry::replace_key(p, u"a\\b", u"1", u"x"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(sub_keys(p), (std::vector<std::u16string>{u"1", u"1-Backup"}));
  for (HKEY k : {cur, fresh, p}) RegCloseKey(k);
}

TEST_F(registry_test, replace_key_survives_a_torn_append_and_a_reload_elsewhere) {
  HKEY p = create(HKEY_CURRENT_USER, u"Swap");
  for (auto [name, g] : {std::pair{u"cur", 1}, std::pair{u"new", 2}}) {
    HKEY k = create(p, name);
    set_dword(k, u"g", DWORD(g));
    RegCloseKey(k);
  }
  // Set only after both keys are stored, so the append that fails is that of the swap itself.
  tess::registry::detail::hive::inject_append_failure(9);
  EXPECT_EQ(tess::registry::replace_key(p, u"new", u"cur", u"old"), ERROR_REGISTRY_IO_FAILED);
  // Both keys keep their names and no old appears: a failed swap must not stop halfway.
  EXPECT_EQ(sub_keys(p), (std::vector<std::u16string>{u"cur", u"new"}));
  // The injected failure is spent, so the same call now goes through without any repair in
  // between.
  EXPECT_EQ(tess::registry::replace_key(p, u"new", u"cur", u"old"), 0);
  // Another reader of the file replays the swap as one change.
  tess::registry::detail::hive other(tess::registry::user_hive_path());
  EXPECT_EQ(other.read([](const tess::registry::detail::key_node& root) -> DWORD {
    auto* swap = root.child(u"swap");
    auto* cur = swap ? swap->child(u"cur") : nullptr;
    // The two children are cur and old, and the lowest byte of g is 2, the number stored in what
    // used to be new.
    return cur && swap->children.size() == 2 && cur->value(u"g")->data[0] == 2 ? 0 : 1;
  }),
            0u);
  RegCloseKey(p);
}

TEST_F(registry_test, a_handle_follows_its_key_through_a_rename_and_fails_once_it_is_deleted) {
  HKEY p = create(HKEY_CURRENT_USER, u"Follow");
  HKEY k = create(p, u"a");
  set_dword(k, u"v", 7);
  ASSERT_EQ(RegRenameKey(p, u"a", u"b"), 0);
  RegCloseKey(create(p, u"a"));  // a new key at the old path is not the handle's key
  EXPECT_EQ(get_dword(k, u"v"), 7u);
  // Writing through the handle must follow the rename as well: w and child have to turn up under
  // b, not under the new key a.
  set_dword(k, u"w", 8);
  HKEY sub = create(k, u"child");
  RegCloseKey(sub);
  HKEY b = nullptr;
  ASSERT_EQ(RegOpenKeyExW(p, u"b", 0, KEY_READ, &b), 0);
  EXPECT_EQ(get_dword(b, u"w"), 8u);
  EXPECT_EQ(sub_keys(b), std::vector<std::u16string>{u"child"});
  RegCloseKey(b);
  // Deletes the key under its present name. A key still exists at the path k was opened with, but
  // the handle must fail rather than fall back to it.
  ASSERT_EQ(RegDeleteTreeW(p, u"b"), 0);
  DWORD type;
  EXPECT_EQ(RegQueryValueExW(k, u"v", nullptr, &type, nullptr, nullptr), ERROR_KEY_DELETED);
  for (HKEY h : {k, p}) RegCloseKey(h);
}

TEST_F(registry_test, enumeration_stays_right_while_keys_come_and_go) {
  HKEY p = create(HKEY_CURRENT_USER, u"Many");
  {
    tess::registry::write_batch batch;
    for (int i = 0; i < 2000; ++i) {
      char name[16];
      // Padding to five digits makes name order equal number order, so index 1500 is k01500.
      std::snprintf(name, sizeof name, "k%05d", i);
      RegCloseKey(create(p, tess::utf8_to_utf16(name).c_str()));
    }
  }
  char16_t name[256];
  DWORD len = 256;
  // Starts in the middle and then jumps back to 10, so an enumeration that remembers where it was
  // cannot simply go on from there.
  ASSERT_EQ(RegEnumKeyExW(p, 1500, name, &len, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(std::u16string(name, len), u"k01500");
  len = 256;
  ASSERT_EQ(RegEnumKeyExW(p, 10, name, &len, nullptr, nullptr, nullptr, nullptr), 0);  // backwards
  EXPECT_EQ(std::u16string(name, len), u"k00010");
  ASSERT_EQ(RegDeleteKeyW(p, u"k00005"), 0);  // a change invalidates the position
  len = 256;
  ASSERT_EQ(RegEnumKeyExW(p, 10, name, &len, nullptr, nullptr, nullptr, nullptr), 0);
  // Index 10 was k00010; with k00005 gone from before it, each later name moves down by one and
  // k00011 takes its place.
  EXPECT_EQ(std::u16string(name, len), u"k00011");
  EXPECT_EQ(sub_keys(p).size(), 1999u);
  RegCloseKey(p);
}

TEST_F(registry_test, the_machine_hive_is_readable_by_every_user_and_the_user_hive_by_its_owner) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            0);
  RegCloseKey(key);
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Own", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            0);
  RegCloseKey(key);
  auto mode = [](const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    // Drops the file type and keeps the nine permission bits.
    return st.st_mode & 0777;
  };
  const auto machine = tess::registry::machine_hive_path();
  EXPECT_EQ(mode(machine.parent_path()), 0755u);
  EXPECT_EQ(mode(machine), 0644u);
  // The lock file needs the same mode as the hive, as other users open it too when they read.
  EXPECT_EQ(mode(machine.string() + ".lock"), 0644u);
  const auto user = tess::registry::user_hive_path();
  EXPECT_EQ(mode(user.parent_path()), 0700u);
  EXPECT_EQ(mode(user), 0600u);

  // Only root can turn into another user, so the rest of the test is left out for everyone else.
  if (::geteuid() != 0) return;
  // Another user reads the machine hive through a read-only lock descriptor.
  ::chmod(folder_.c_str(), 0755);
  ::chmod(machine.parent_path().parent_path().c_str(), 0755);
  const pid_t child = ::fork();
  if (child == 0) {
    // The group has to change first: once setuid has given up root, setgid would be refused. Exit
    // code 3 tells this failure from a failed read, which gives 1.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    tess::registry::detail::hive reader(machine, true);
    bool found = false;
    const DWORD e = reader.read([&](const tess::registry::detail::key_node& root) {
      const auto* software = root.child(u"Software");
      found = software && software->child(u"Shared");
      // Returns 0 whether or not the key was found; the child succeeds only if the read worked and
      // found is set.
      return DWORD(0);
    });
    ::_exit(e == 0 && found ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
