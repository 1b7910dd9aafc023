// Write batches: changes seen here at once and elsewhere at the commit, other writers' changes
// meanwhile, failed appends and long batches.
#include "platform/registry/write_batch.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/utf.hpp"
#include "platform/registry/detail/hive.hpp"
#include "platform/registry/fault_injection.hpp"
#include "platform/registry/tests/registry_fixture.hpp"

namespace {

namespace reg = tess::registry::detail;
using RegistryWriteBatch = registry_test;
using dwords = std::map<std::u16string, DWORD>;

HKEY create(HKEY parent, const char16_t* path) {
  HKEY k = nullptr;
  EXPECT_EQ(RegCreateKeyExW(parent, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
  return k;
}

LSTATUS set_dword(HKEY k, const std::u16string& name, DWORD v) {
  return RegSetValueExW(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
}

std::u16string numbered(const char* prefix, int i) {
  std::string name = prefix;
  name += std::to_string(i);
  return tess::utf8_to_utf16(name);
}

DWORD dword_of(const std::vector<BYTE>& data) {
  DWORD v = 0;
  for (std::size_t i = 0; i < 4 && i < data.size(); ++i) v |= DWORD(data[i]) << (8 * i);
  return v;
}

// The values of `key` as this process sees them.
dwords values_here(HKEY key) {
  dwords out;
  for (DWORD i = 0;; ++i) {
    char16_t name[64];
    DWORD length = 64, type = 0, v = 0, size = 4;
    if (RegEnumValueW(key, i, name, &length, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) != 0) break;
    out[std::u16string(name, length)] = v;
  }
  return out;
}

// The values of the key at `path` as a reader that only has the file sees them (as another
// process would); nullopt when the key does not exist.
std::optional<dwords> values_on_file(const reg::key_path& path) {
  reg::hive fresh(tess::registry::user_hive_path());
  std::optional<dwords> out;
  EXPECT_EQ(fresh.read([&](const reg::key_node& root) -> DWORD {
    const reg::key_node* n = &root;
    for (const auto& part : path)
      if (n) n = n->child(part);
    if (!n) return 0;
    out.emplace();
    for (const auto& v : n->values) (*out)[v.name] = dword_of(v.data);
    return 0;
  }),
            0u);
  return out;
}

// Another writer of the same file, with a tree of its own (what another process does).
struct other_writer {
  reg::hive hive{tess::registry::user_hive_path()};
  void set(const reg::key_path& key, const char16_t* name, DWORD v) {
    reg::change c{reg::change::set_value, key, name, REG_DWORD, {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), 0}};
    EXPECT_EQ(hive.write(c, [](const reg::key_node&) -> DWORD { return 0; }), 0u);
  }
  void remove(const reg::key_path& key) {
    reg::change c{reg::change::delete_tree, key, {}, 0, {}};
    EXPECT_EQ(hive.write(c, [](const reg::key_node&) -> DWORD { return 0; }), 0u);
  }
};

std::uintmax_t hive_size() { return std::filesystem::file_size(tess::registry::user_hive_path()); }

}  // namespace

TEST_F(RegistryWriteBatch, ABatchIsSeenHereAtOnceAndByOtherReadersOnlyAfterItsCommit) {
  HKEY k = create(HKEY_CURRENT_USER, u"Batch");
  ASSERT_EQ(set_dword(k, u"old", 1), 0);
  const auto size_before = hive_size();
  tess::registry::write_batch batch;
  dwords expected;
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(set_dword(k, numbered("v", i), DWORD(i)), 0);
    expected[numbered("v", i)] = DWORD(i);
  }
  ASSERT_EQ(RegDeleteValueW(k, u"old"), 0);
  HKEY sub = create(k, u"Sub");
  ASSERT_EQ(set_dword(sub, u"s", 7), 0);
  // Every thread of this process sees the changes at once.
  EXPECT_EQ(values_here(k), expected);
  dwords seen_by_thread;
  std::thread([&] { seen_by_thread = values_here(k); }).join();
  EXPECT_EQ(seen_by_thread, expected);
  // Nothing is on file before the commit.
  EXPECT_EQ(hive_size(), size_before);
  EXPECT_EQ(values_on_file({u"Batch"}), (dwords{{u"old", 1}}));
  EXPECT_EQ(values_on_file({u"Batch", u"Sub"}), std::nullopt);
  EXPECT_EQ(batch.commit(), 0);
  EXPECT_EQ(values_on_file({u"Batch"}), expected);
  EXPECT_EQ(values_on_file({u"Batch", u"Sub"}), (dwords{{u"s", 7}}));
  for (HKEY h : {sub, k}) RegCloseKey(h);
}

// The batch's changes take effect at its commit: a value it set wins over another writer's
// change made meanwhile, the other writer's other changes stay, and a value set in a key the
// other writer deleted meanwhile is gone. This process then sees what the file holds.
TEST_F(RegistryWriteBatch, ABatchInterleavedWithAnotherWriterKeepsTheLaterChangeOfEachValue) {
  HKEY k = create(HKEY_CURRENT_USER, u"Shared");
  HKEY gone = create(HKEY_CURRENT_USER, u"Gone");
  for (const char16_t* name : {u"a", u"b", u"c", u"e"}) ASSERT_EQ(set_dword(k, name, 0), 0);
  ASSERT_EQ(set_dword(gone, u"g", 0), 0);
  other_writer other;
  {
    tess::registry::write_batch batch;
    ASSERT_EQ(set_dword(k, u"a", 1), 0);
    std::thread([&] {  // outside the batch
      other.set({u"Shared"}, u"a", 2);
      other.set({u"Shared"}, u"b", 2);
      other.set({u"Shared"}, u"d", 2);
      other.set({u"Shared"}, u"e", 2);
      other.remove({u"Gone"});
    })
        .join();
    ASSERT_EQ(set_dword(k, u"c", 1), 0);
    ASSERT_EQ(set_dword(k, u"e", 1), 0);
    ASSERT_EQ(set_dword(gone, u"g", 1), 0);  // the batch still sees the key
    // Inside the batch, the hive reads as the batch found it plus its own changes.
    EXPECT_EQ(values_here(k), (dwords{{u"a", 1}, {u"b", 0}, {u"c", 1}, {u"e", 1}}));
    EXPECT_EQ(batch.commit(), 0);
  }
  const dwords expected{{u"a", 1}, {u"b", 2}, {u"c", 1}, {u"d", 2}, {u"e", 1}};
  EXPECT_EQ(values_on_file({u"Shared"}), expected);
  EXPECT_EQ(values_here(k), expected);
  EXPECT_EQ(values_on_file({u"Gone"}), std::nullopt);
  DWORD type = 0;
  EXPECT_EQ(RegQueryValueExW(gone, u"g", nullptr, &type, nullptr, nullptr), ERROR_KEY_DELETED);
  // After the commit, the other writer's next change is the later one.
  other.set({u"Shared"}, u"a", 3);
  EXPECT_EQ(values_here(k)[u"a"], 3u);
  for (HKEY h : {gone, k}) RegCloseKey(h);
}

// A failed append is reported by the commit; the file then reads as before the batch (or, after
// a crash in the middle of the append, with the whole records before the tear), this process
// sees what the file holds, and the next change cuts a torn tail off.
TEST_F(RegistryWriteBatch, AFailedAppendIsReportedAndLeavesTheValuesBeforeTheBatch) {
  enum class failure { torn, file_size_limit };
  const struct {
    const char* what;
    failure how;
    std::size_t records_kept;
  } cases[] = {
      {"torn in the first record", failure::torn, 0},
      {"torn in the third record", failure::torn, 2},
      {"refused by the file size limit", failure::file_size_limit, 0},
  };
  constexpr int batch_values = 100;
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    const std::u16string key_name = numbered("Failed", int(&tc - cases));
    HKEY k = create(HKEY_CURRENT_USER, key_name.c_str());
    ASSERT_EQ(set_dword(k, u"before", 1), 0);
    dwords expected{{u"before", 1}};
    for (std::size_t i = 0; i < tc.records_kept; ++i) expected[numbered("v", int(i))] = DWORD(i);
    const auto size_before = hive_size();
    auto write_batch = [&] {
      tess::registry::write_batch batch;
      for (int i = 0; i < batch_values; ++i)
        if (set_dword(k, numbered("v", i), DWORD(i)) != 0) return LONG(-1);
      return batch.commit();
    };
    if (tc.how == failure::torn) {
      tess::registry::inject_append_failure(5, tc.records_kept);
      EXPECT_EQ(write_batch(), LONG(ERROR_REGISTRY_IO_FAILED));
      EXPECT_GT(hive_size(), size_before);  // the torn tail
    } else {
      // A real write error in the middle of the append, in a child process whose file size
      // limit lies inside the batch's records.
      const pid_t child = ::fork();
      if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{rlim_t(size_before + 200), RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
        if (write_batch() != LONG(ERROR_REGISTRY_IO_FAILED)) ::_exit(4);
        ::_exit(values_here(k) == dwords{{u"before", 1}} ? 0 : 5);
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_EQ(hive_size(), size_before);  // cut back to the records before the append
    }
    EXPECT_EQ(values_on_file({key_name}), expected);
    if (tc.how == failure::torn) {
      EXPECT_EQ(values_here(k), expected);
    }
    ASSERT_EQ(set_dword(k, u"after", 2), 0);
    expected[u"after"] = 2;
    EXPECT_EQ(values_on_file({key_name}), expected);
    RegCloseKey(k);
  }
}

// Another thread's change outside the batch appends the batch's queued records before its own,
// so the file holds the changes in the order this process made them; when that append fails,
// the batch's commit reports the loss of its changes.
TEST_F(RegistryWriteBatch, AChangeOutsideTheBatchAppendsTheQueueFirstAndSharesItsFailure) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failed append" : "append");
    const std::u16string key_name = fails ? u"Fails" : u"Appends";
    HKEY k = create(HKEY_CURRENT_USER, key_name.c_str());
    tess::registry::write_batch batch;
    ASSERT_EQ(set_dword(k, u"batch", 1), 0);
    ASSERT_EQ(set_dword(k, u"both", 1), 0);
    if (fails) tess::registry::inject_append_failure(5);
    LSTATUS outside = 0;
    std::thread([&] { outside = set_dword(k, u"both", 2); }).join();
    EXPECT_EQ(outside, fails ? LSTATUS(ERROR_REGISTRY_IO_FAILED) : 0);
    const dwords expected = fails ? dwords{} : dwords{{u"batch", 1}, {u"both", 2}};
    EXPECT_EQ(values_on_file({key_name}), expected);
    EXPECT_EQ(batch.commit(), fails ? LONG(ERROR_REGISTRY_IO_FAILED) : 0);
    EXPECT_EQ(values_here(k), expected);
    RegCloseKey(k);
  }
}

// More records than one vectored write takes are appended whole, in order: here each record
// is queued in a block of its own.
TEST_F(RegistryWriteBatch, ABatchOfMoreRecordsThanOneVectoredWriteTakesIsAppendedWhole) {
  reg::hive::set_queue_block_for_testing(1);
  struct restore_block {
    ~restore_block() { reg::hive::set_queue_block_for_testing(0); }
  } restore;
  const long iov_max = ::sysconf(_SC_IOV_MAX);
  const int count = int(iov_max > 0 ? iov_max : 1024) + 7;
  HKEY k = create(HKEY_CURRENT_USER, u"Long");
  dwords expected;
  std::map<int, DWORD> last_of_entry;
  {
    tess::registry::write_batch batch;
    for (int i = 0; i < count; ++i) {
      HKEY entry = create(k, numbered("e", i % 10).c_str());
      ASSERT_EQ(set_dword(entry, u"last", DWORD(i)), 0);
      RegCloseKey(entry);
      ASSERT_EQ(set_dword(k, numbered("v", i), DWORD(i)), 0);
      expected[numbered("v", i)] = DWORD(i);
      last_of_entry[i % 10] = DWORD(i);
    }
    EXPECT_EQ(values_on_file({u"Long"}), dwords{});
    EXPECT_EQ(batch.commit(), 0);
  }
  EXPECT_EQ(values_on_file({u"Long"}), expected);
  for (const auto& [e, last] : last_of_entry)
    EXPECT_EQ(values_on_file({u"Long", numbered("e", e)}), (dwords{{u"last", last}}));
  RegCloseKey(k);
}

// A batch that grows past what is held in memory is appended before its commit; when another
// writer changed the file meanwhile, the tree is read again there. Keys created at that moment
// get handles to the keys in the new tree.
TEST_F(RegistryWriteBatch, KeysCreatedWhenALongBatchIsAppendedEarlyKeepWorkingHandles) {
  HKEY k = create(HKEY_CURRENT_USER, u"Long");
  other_writer other;
  std::vector<HKEY> keys;
  {
    tess::registry::write_batch batch;
    // Values just short of the size at which the queue is appended early (32 MiB).
    const std::vector<BYTE> big(1u << 20, 0x5a), rest((1u << 20) - (64u << 10), 0x5b);
    for (int i = 0; i < 31; ++i)
      ASSERT_EQ(RegSetValueExW(k, numbered("big", i).c_str(), 0, REG_BINARY, big.data(), DWORD(big.size())),
                0);
    ASSERT_EQ(RegSetValueExW(k, u"rest", 0, REG_BINARY, rest.data(), DWORD(rest.size())), 0);
    std::thread([&] { other.set({u"Long"}, u"other", 7); }).join();  // outside the batch
    EXPECT_LT(hive_size(), 1u << 20);
    // One of these creates takes the queue past the size.
    for (int i = 0; i < 4000; ++i) keys.push_back(create(k, numbered("key", i).c_str()));
    EXPECT_GT(hive_size(), 32u << 20);
    for (int i = 0; i < 4000; ++i) ASSERT_EQ(set_dword(keys[std::size_t(i)], u"n", DWORD(i)), 0);
    EXPECT_EQ(batch.commit(), 0);
  }
  for (HKEY key : keys) RegCloseKey(key);
  RegCloseKey(k);
  for (int i : {0, 1999, 3999}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(values_on_file({u"Long", numbered("key", i)}), (dwords{{u"n", DWORD(i)}}));
  }
  const auto kept = values_on_file({u"Long"});
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->at(u"other"), 7u);
  EXPECT_EQ(kept->size(), 33u);
}
