/*
 * Opens packages made with the fixture's keys and compares the contents with what was encoded, or
 * checks that changed bytes give no contents. Cases aimed at a check behind the signature sign the
 * file again after the change; otherwise the stale signature would refuse it first and the later
 * check would go untested. The tests share the fixture's key set and crypto object but do not
 * depend on each other's order. Those that need files write them to a temporary folder of their
 * own and remove it at the end.
 */
#include "vintrop/components/package.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "vintrop/components/tests/fixture.hpp"

namespace vintrop {
namespace {

using namespace vintrop::testing;

// Takes the file by value, so a test can open a const original or use its bytes again afterwards.
std::optional<package_contents> open_copy(std::vector<std::uint8_t> file) {
  return test_crypto().open_package(file);
}

// Low byte first: 0x40000000 is appended as 00 00 00 40.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// A signed file of exactly `size` bytes: a real package, cut or zero-extended, then re-signed.
std::vector<std::uint8_t> signed_file_of_size(std::size_t size) {
  auto file = make_package("m", {});
  file.resize(size, 0);
  // A file cut before the signed part is left unsigned, as the 80-byte case is.
  if (size >= package_signed_offset) sign_package(file, test_keys().sign);
  return file;
}

// A round trip with a distinct value in each field, so that two fields swapped by the encoder or
// the parser would show.
TEST(ComponentPackage, ValidPackageGivesItsModuleAndClasses) {
  auto desc = make_class(numbered_clsid(7), 2, 0x1234, {0xA, 0xB}, 9);
  desc.flags = 0x5;
  desc.required = true;
  auto contents = open_copy(make_package("Ext_1.mod-x", {desc, make_class(numbered_clsid(8), 3, 0x99)}, 4));
  ASSERT_TRUE(contents);
  EXPECT_EQ(contents->module_name, "Ext_1.mod-x");
  EXPECT_EQ(contents->mark, 4);
  ASSERT_EQ(contents->classes.size(), 2u);
  const auto& first = contents->classes[0];
  EXPECT_EQ(first.clsid, numbered_clsid(7));
  EXPECT_EQ(first.category, 2u);
  EXPECT_EQ(first.version, 9u);
  EXPECT_EQ(first.name_hash, 0x1234u);
  EXPECT_EQ(first.flags, 5u);
  EXPECT_TRUE(first.required);
  EXPECT_EQ(first.dependencies, (std::vector<std::uint32_t>{0xA, 0xB}));
  EXPECT_EQ(contents->classes[1].category, 3u);
}

TEST(ComponentPackage, PackagesAreAcceptedOrRefusedByTheirBytes) {
  struct refusal {
    const char* name;
    std::function<std::vector<std::uint8_t>()> make;
    bool accepted;
  };
  const std::vector<refusal> cases = {
      {"empty class list", [] { return make_package("m", {}); }, true},
      {"80 bytes", [] { return signed_file_of_size(80); }, false},
      {"81 bytes, signed", [] { return signed_file_of_size(81); }, false},
      {"168 bytes: no ciphertext", [] { return signed_file_of_size(168); }, false},
      {"ciphertext of 8 bytes", [] { return signed_file_of_size(176); }, false},
      {"largest whole-block package (16376 bytes)",
       [] {
         // The zeros added after the encoded payload must not matter to the parser. A whole number
         // of 16-byte blocks makes the file 16376 bytes; one block more gives 16392, over the
         // limit of 16383.
         auto payload = encode_package_payload("m", 0, {});
         payload.resize(16376 - package_payload_offset, 0);
         return package_of_payload(payload);
       },
       true},
      {"16392 bytes, whole blocks", [] { return signed_file_of_size(16392); }, false},
      {"bad magic",
       [] {
         auto f = make_package("m", {});
         f[0] ^= 1;
         return f;
       },
       false},
      {"signature of another key",
       [] {
         // The bytes stay well formed and the new signature is valid for its own key, so the key
         // is the one thing wrong.
         auto f = make_package("m", {});
         sign_package(f, generate_package_keys().sign);
         return f;
       },
       false},
      {"module name with a slash", [] { return make_package("../evil", {}); }, false},
      {"module name with a leading dot", [] { return make_package(".hidden", {}); }, false},
      {"empty module name", [] { return make_package("", {}); }, false},
      {"module name of 65 characters", [] { return make_package(std::string(65, 'a'), {}); }, false},
      {"module name of 64 characters", [] { return make_package(std::string(64, 'a'), {}); }, true},
      {"module name with a space", [] { return make_package("a b", {}); }, false},
      {"class count past the end",
       [] {
         // With the one-letter name "m", the class count takes payload bytes 3 to 6, low byte
         // first.
         auto payload = encode_package_payload("m", 0, {});
         payload[3] = 1;  // one record announced, none there
         return package_of_payload(payload);
       },
       false},
      {"huge class count",
       [] {
         auto payload = encode_package_payload("m", 0, {});
         // The count becomes 0xFFFFFFFF. It has to be refused by comparing it with the bytes left,
         // not by trying to reserve room for that many records.
         payload[3] = payload[4] = payload[5] = payload[6] = 0xFF;
         return package_of_payload(payload);
       },
       false},
      {"dependency count past the end",
       [] {
         // A record without dependencies ends in its four-byte dependency count, which is replaced
         // here. 0x40000000 entries of four bytes make 2^32, which wraps to 0 in 32-bit
         // arithmetic, so a length check done that way would let the count pass.
         auto payload = encode_package_payload("m", 0, {make_class(numbered_clsid(1), 2, 1)});
         payload.resize(payload.size() - 4);
         put32(payload, 0x40000000);
         return package_of_payload(payload);
       },
       false},
      {"name length past the end",
       [] {
         // The first payload byte is the name length: 200 announced, one character there.
         return package_of_payload({200, 'a'});
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = c.make();
    // Confirms that the padding arithmetic gave the size stated in the case name; a smaller file
    // would be accepted too and test nothing about the limit.
    if (std::string_view(c.name).starts_with("largest")) {
      EXPECT_EQ(file.size(), 16376u);
    }
    EXPECT_EQ(open_copy(file).has_value(), c.accepted);
  }
}

// The signature is not renewed after a flip, so header, signature and encrypted bytes must all be
// covered. The unchanged file is opened first, since refusals would prove nothing if it failed as
// well.
TEST(ComponentPackage, EverySingleBitFlipIsRefused) {
  const auto file = make_package("m", {make_class(numbered_clsid(1), 2, 0x77, {0x1})});
  ASSERT_TRUE(open_copy(file));
  for (std::size_t byte = 0; byte < file.size(); ++byte) {
    for (int bit = 0; bit < 8; ++bit) {
      auto flipped = file;
      flipped[byte] ^= std::uint8_t(1u << bit);
      ASSERT_FALSE(open_copy(flipped)) << "byte " << byte << " bit " << bit;
    }
  }
}

TEST(ComponentPackage, SenderKeyOffTheCurveIsRefusedEvenWhenSigned) {
  auto file = make_package("m", {});
  file[package_signed_offset + 8 + 63] ^= 1;  // Y of the sender's point
  // With a valid signature over the changed point, the refusal has to come from the check of the
  // point itself.
  sign_package(file, test_keys().sign);
  EXPECT_FALSE(open_copy(file));
}

// The accepted sizes are 81 to 16383 bytes inclusive, tested on both sides of each end. The link
// is refused although its target, least.cdxv2, is accepted on its own.
TEST(ComponentPackage, ReadsOnlyRegularFilesWithinTheSizeLimits) {
  const auto folder = temp_folder("read");
  write_file(folder / "small.cdxv2", std::vector<std::uint8_t>(80));
  write_file(folder / "least.cdxv2", std::vector<std::uint8_t>(81));
  write_file(folder / "most.cdxv2", std::vector<std::uint8_t>(16383));
  write_file(folder / "large.cdxv2", std::vector<std::uint8_t>(16384));
  std::filesystem::create_directory(folder / "dir.cdxv2");
  std::filesystem::create_symlink(folder / "least.cdxv2", folder / "link.cdxv2");
  EXPECT_FALSE(read_package_file(folder / "small.cdxv2"));
  EXPECT_EQ(read_package_file(folder / "least.cdxv2")->size(), 81u);
  EXPECT_EQ(read_package_file(folder / "most.cdxv2")->size(), 16383u);
  EXPECT_FALSE(read_package_file(folder / "large.cdxv2"));
  EXPECT_FALSE(read_package_file(folder / "dir.cdxv2"));
  EXPECT_FALSE(read_package_file(folder / "link.cdxv2"));
  EXPECT_FALSE(read_package_file(folder / "missing.cdxv2"));
  std::filesystem::remove_all(folder);
}

TEST(ComponentPackage, PackageFilesAreFoundByExtensionInAnyCase) {
  const auto folder = temp_folder("find");
  for (const char* name : {"b.cdxv2", "a.CDXV2", "c.cdxv2.bak", "cdxv2", "d.cdx"})
    write_file(folder / name, {1});
  // The result is sorted by name: "b.cdxv2" is written first but comes second. "cdxv2" has no dot
  // and so no extension, and "c.cdxv2.bak" ends in another one.
  const auto found = find_package_files(folder);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].filename(), "a.CDXV2");
  EXPECT_EQ(found[1].filename(), "b.cdxv2");
  // A missing folder counts as one without packages, not as an error.
  EXPECT_TRUE(find_package_files(folder / "none").empty());
  std::filesystem::remove_all(folder);
}

TEST(ComponentPackage, InvalidKeysAreRefusedWithAnError) {
  auto verify = test_keys().verify;
  verify[0] ^= 1;
  EXPECT_ANY_THROW(package_crypto(verify, test_keys().decrypt));
  // The verify key stands where the decrypt key belongs. The line after it uses the unchanged
  // pair, which shows that the two throws come from the wrong keys.
  EXPECT_ANY_THROW(package_crypto(test_keys().verify, test_keys().verify));
  EXPECT_NO_THROW(package_crypto(test_keys().verify, test_keys().decrypt));
}

}  // namespace
}  // namespace vintrop
