#include "platform/devices/com_arbiter.hpp"

#include <algorithm>
#include <set>

#include "platform/base/utf.hpp"
#include "platform/registry/read_session.hpp"
#include "platform/registry/registry.hpp"
#include "platform/registry/write_batch.hpp"

namespace tess::devices {
namespace {

constexpr const char16_t* arbiter_key = u"Software\\QVX Software\\COM Name Arbiter";
constexpr const char16_t* seen_key = u"Software\\QVX Software\\COM Name Arbiter\\Seen";

struct key_holder {
  HKEY key = nullptr;
  ~key_holder() {
    if (key) RegCloseKey(key);
  }
};

// Every value of `key` with its raw bytes.
template <class F>
void for_each_value(HKEY key, F&& f) {
  for (DWORD index = 0;; ++index) {
    WCHAR name[1024];
    DWORD name_length = 1024;
    DWORD type = 0;
    BYTE data[8];
    DWORD size = sizeof data;
    const LSTATUS status = RegEnumValueW(key, index, name, &name_length, nullptr, &type, data, &size);
    if (status == ERROR_MORE_DATA) continue;  // not one of ours
    if (status != ERROR_SUCCESS) return;
    f(std::u16string_view(name, name_length), type, data, size);
  }
}

// The identity each present port is remembered under ("" for the fixed ones). A USB serial that
// several present ports share, or that was shared before (a located identity of it is
// remembered), is told apart by where each port is plugged; the first of them takes over the
// number the serial had alone, as the port that was listed with it.
std::vector<std::string> identities_of(const std::vector<serial_device>& present,
                                       std::map<std::string, com_arbiter::remembered>& entries) {
  std::map<std::string, int> sharing;
  for (const auto& device : present)
    if (!fixed_com_number(device)) ++sharing[device_identity(device)];
  std::vector<std::string> identities(present.size());
  for (std::size_t i = 0; i < present.size(); ++i) {
    if (fixed_com_number(present[i])) continue;
    std::string identity = device_identity(present[i]);
    std::string located = located_identity(present[i]);
    const std::string prefix = identity + "@";
    const auto after = entries.lower_bound(prefix);
    const bool located_before = after != entries.end() && after->first.starts_with(prefix);
    if (located == identity || (sharing[identity] == 1 && !located_before)) {
      identities[i] = std::move(identity);
      continue;
    }
    if (!entries.contains(located)) {
      if (auto alone = entries.find(identity); alone != entries.end()) {
        entries[located] = alone->second;
        entries.erase(alone);
      }
    }
    identities[i] = std::move(located);
  }
  return identities;
}

}  // namespace

std::map<std::string, com_arbiter::remembered> com_arbiter::load() {
  std::map<std::string, remembered> entries;
  // Both keys and every value from one read of the hive.
  registry::read_session session;
  key_holder numbers;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, arbiter_key, 0, KEY_READ, &numbers.key) != ERROR_SUCCESS)
    return entries;
  for_each_value(numbers.key, [&](std::u16string_view name, DWORD type, const BYTE* data, DWORD size) {
    if (type != REG_DWORD || size != 4) return;
    DWORD number = 0;
    std::copy_n(data, 4, reinterpret_cast<BYTE*>(&number));
    if (number < 1 || number > max_com_number) return;
    entries[utf16_to_utf8(name)].number = static_cast<int>(number);
  });
  key_holder seen;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, seen_key, 0, KEY_READ, &seen.key) == ERROR_SUCCESS) {
    for_each_value(seen.key, [&](std::u16string_view name, DWORD type, const BYTE* data, DWORD size) {
      auto it = entries.find(utf16_to_utf8(name));
      if (it == entries.end() || type != REG_QWORD || size != 8) return;
      std::copy_n(data, 8, reinterpret_cast<BYTE*>(&it->second.seen));
    });
  }
  return entries;
}

void com_arbiter::store(const std::map<std::string, remembered>& entries,
                        const std::map<std::string, remembered>& before) {
  // One flush for all the changes.
  registry::write_batch batch;
  key_holder numbers, seen;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, arbiter_key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &numbers.key,
                      nullptr) != ERROR_SUCCESS ||
      RegCreateKeyExW(HKEY_CURRENT_USER, seen_key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &seen.key,
                      nullptr) != ERROR_SUCCESS)
    return;
  for (const auto& [identity, old] : before) {
    if (entries.contains(identity)) continue;
    const std::u16string name = utf8_to_utf16(identity);
    RegDeleteValueW(numbers.key, name.c_str());
    RegDeleteValueW(seen.key, name.c_str());
  }
  for (const auto& [identity, entry] : entries) {
    auto old = before.find(identity);
    if (old != before.end() && old->second.number == entry.number && old->second.seen == entry.seen) continue;
    const std::u16string name = utf8_to_utf16(identity);
    const DWORD number = static_cast<DWORD>(entry.number);
    RegSetValueExW(numbers.key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
    RegSetValueExW(seen.key, name.c_str(), 0, REG_QWORD, reinterpret_cast<const BYTE*>(&entry.seen), 8);
  }
}

std::map<std::string, int> com_arbiter::assign(const std::vector<serial_device>& present) {
  const auto before = load();
  auto entries = before;
  const std::vector<std::string> identities = identities_of(present, entries);
  std::uint64_t last = 0;
  for (const auto& [identity, entry] : entries) last = std::max(last, entry.seen);
  // Seeing exactly the identities of the last stamp again changes nothing: the stamp stays, and
  // with it what is stored (listing the same ports writes nothing).
  std::set<std::string> last_seen;
  for (const auto& [identity, entry] : entries)
    if (last != 0 && entry.seen == last) last_seen.insert(identity);
  std::set<std::string> present_now(identities.begin(), identities.end());
  present_now.erase(std::string());
  const std::uint64_t stamp = !present_now.empty() && present_now == last_seen ? last : last + 1;

  std::map<std::string, int> result;
  std::set<int> taken;
  // Fixed ports first: their numbers are never given to an identity while they are present.
  for (const auto& device : present) {
    if (const int number = fixed_com_number(device)) {
      if (taken.insert(number).second) result[device.syspath] = number;
    }
  }
  // Present identities that keep their number.
  std::set<std::string> present_identities;
  std::vector<std::size_t> waiting;
  for (std::size_t i = 0; i < present.size(); ++i) {
    const std::string& identity = identities[i];
    if (identity.empty() || !present_identities.insert(identity).second) continue;
    auto it = entries.find(identity);
    if (it != entries.end() && taken.insert(it->second.number).second) {
      it->second.seen = stamp;
      result[present[i].syspath] = it->second.number;
    } else {
      if (it != entries.end()) entries.erase(it);  // its number is held by another port now
      waiting.push_back(i);
    }
  }
  // New identities: the lowest number from 3 that neither a present port nor a remembered
  // identity holds; when none is left or the table is full, the least recently seen absent
  // identity gives way.
  for (const std::size_t i : waiting) {
    const std::string& identity = identities[i];
    std::set<int> held = taken;
    for (const auto& [name, entry] : entries) held.insert(entry.number);
    int number = 0;
    for (int n = 3; n <= max_com_number; ++n) {
      if (!held.contains(n)) {
        number = n;
        break;
      }
    }
    while (number == 0 || entries.size() >= max_remembered_identities) {
      auto oldest = entries.end();
      for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (present_identities.contains(it->first)) continue;
        if (oldest == entries.end() || it->second.seen < oldest->second.seen) oldest = it;
      }
      if (oldest == entries.end()) break;
      const int freed = oldest->second.number;
      entries.erase(oldest);
      if (number == 0 && freed >= 3 && !taken.contains(freed)) number = freed;
    }
    if (number == 0 || entries.size() >= max_remembered_identities) continue;
    taken.insert(number);
    entries[identity] = {number, stamp};
    result[present[i].syspath] = number;
  }
  if (entries != before) store(entries, before);
  return result;
}

}  // namespace tess::devices
