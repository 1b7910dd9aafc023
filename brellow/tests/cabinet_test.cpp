/*
 * Tests the cabinet writer from outside: files are packed, then checked and unpacked by the
 * cabextract and gcab programs, and the bytes are compared with the input. Further tests bound the
 * compressed size, abort an add before and during its run, and try input the writer must refuse.
 * Test data comes from seeded generators, so a failure can be repeated. The two programs must be
 * installed under /usr/bin.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <thread>

#include "brellow/cabinet/cabinet_writer.hpp"
#include "test_process.hpp"

namespace {

using brellow::cabinet::cabinet_writer;
using brellow::testing::read_file;
using brellow::testing::run_program;
using brellow::testing::temp_folder;

// Text, runs, random bytes and repeats at near and far offsets, as a dump mixes them.
std::string mixed_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out;
  while (out.size() < size) {
    // Values 3 and 4 both reach the default case, so two of five draws repeat earlier output.
    switch (random() % 5) {
      case 0:
        out.append(random() % 3000, static_cast<char>(random()));
        break;
      case 1:
        for (int i = random() % 2000; i > 0; --i) out.push_back(static_cast<char>(random()));
        break;
      case 2:
        out += "thread stack frame of a crashed program at 0x" + std::to_string(random()) + "\n";
        break;
      default:
        // The first draw may come here with nothing to copy, and a remainder by size 0 is
        // undefined.
        if (!out.empty()) {
          const std::size_t from = random() % out.size();
          // The length is capped at what lies behind the start, so the copy stays within the
          // existing bytes.
          const std::size_t length = std::min<std::size_t>(random() % 600, out.size() - from);
          out += out.substr(from, length);
        }
    }
  }
  // The last piece usually overshoots, so the result is cut to the exact size.
  out.resize(size);
  return out;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  // The temporary stream is closed at the end of this statement, so the file is complete when the
  // function returns.
  std::ofstream(path, std::ios::binary) << bytes;
}

bool pack(const std::filesystem::path& source, const std::filesystem::path& cabinet,
          const std::string& name) {
  cabinet_writer writer;
  if (!writer.open(cabinet)) return false;
  const bool added = writer.add(source, name);
  // close() stands on the left so that it runs even when the add failed; the tests rely on it to
  // remove the unfinished cabinet.
  return writer.close() && added;
}

// cabextract tests the cabinet and gives the file back; so does gcab.
void expect_readers_give_back(const std::filesystem::path& cabinet, const std::string& name,
                              const std::string& bytes) {
  const auto tested = run_program({"/usr/bin/cabextract", "-t", cabinet.string()});
  EXPECT_EQ(tested.status, 0) << tested.output;
  EXPECT_NE(tested.output.find("All done, no errors."), std::string::npos) << tested.output;
  for (const char* reader : {"cabextract", "gcab"}) {
    // A new folder for each reader, so that the second cannot pass on files left by the first.
    temp_folder out;
    const auto extracted =
        std::string(reader) == "gcab"
            ? run_program({"/usr/bin/gcab", "-x", "-C", out.path().string(), cabinet.string()})
            : run_program({"/usr/bin/cabextract", "-q", "-d", out.path().string(), cabinet.string()});
    ASSERT_EQ(extracted.status, 0) << reader << ": " << extracted.output;
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print up to hundreds of kilobytes of
    // binary data on a mismatch.
    EXPECT_TRUE(read_file(out.path() / name) == bytes)
        << reader << " gave back other bytes for " << bytes.size();
  }
}

TEST(CabinetWriter, ReadersGiveBackEveryFileByteForByte) {
  temp_folder folder;
  // The sizes include the empty file and lie around the 32768-byte data block: one byte less,
  // exactly one block, one byte more, and one byte past two blocks.
  const std::size_t sizes[] = {0, 1, 2, 32767, 32768, 32769, 65537, 700001};
  for (std::size_t size : sizes) {
    const std::string bytes = mixed_bytes(size, static_cast<unsigned>(size));
    write_file(folder.path() / "in.dmp", bytes);
    const auto cabinet = folder.path() / "out.cab";
    ASSERT_TRUE(pack(folder.path() / "in.dmp", cabinet, "{0D5A2B1C-0000-4000-8000-000000000001}.dmp"))
        << size;
    expect_readers_give_back(cabinet, "{0D5A2B1C-0000-4000-8000-000000000001}.dmp", bytes);
    // One folder compressed with LZX of a 2^21 window.
    const std::string cab = read_file(cabinet);
    // 44 bytes are the fixed 36-byte header and one 8-byte folder entry.
    ASSERT_GE(cab.size(), 44u);
    EXPECT_EQ(cab.substr(0, 4), "MSCF");
    // The compression type is the last field of the folder entry, at 36 + 6 = 42, low byte first.
    // Its low byte 3 means LZX, and 0x15 is 21, the window's exponent.
    EXPECT_EQ(static_cast<unsigned char>(cab[42]) | static_cast<unsigned char>(cab[43]) << 8, 0x1503);
  }
}

TEST(CabinetWriter, CompressesWhatRepeatsAndStoresWhatDoesNot) {
  temp_folder folder;
  std::string noise(200000, '\0');
  // A fixed seed gives the same noise in each run, which keeps the size limits below meaningful.
  std::mt19937 random(7);
  for (char& c : noise) c = static_cast<char>(random());
  // The second 50000 bytes of noise repeat the first, so about 50000 bytes must be stored once and
  // the rest has to shrink to stay below 60000.
  const std::string repeats = mixed_bytes(1, 1) + std::string(300000, 'a') + noise.substr(0, 50000) +
                              noise.substr(0, 50000) + std::string(1000, 'b');
  // Eight-byte records picked from a table: every match lies a multiple of eight bytes back,
  // which the aligned-offset blocks code.
  std::string records;
  for (int i = 0; i < 2000; ++i) records += noise.substr(8 * (random() % 1000), 8);
  // The table comes first so that each of the 2000 records, 16000 bytes together, has an earlier
  // copy to refer to.
  records = noise.substr(0, 8000) + records;
  // Untouched memory: one block's trees serve many frames.
  const std::string zeros(4 << 20, '\0');
  for (const std::string* bytes :
       std::initializer_list<const std::string*>{&noise, &repeats, &records, &zeros}) {
    write_file(folder.path() / "in", *bytes);
    ASSERT_TRUE(pack(folder.path() / "in", folder.path() / "out.cab", "in"));
    const auto size = std::filesystem::file_size(folder.path() / "out.cab");
    if (bytes == &noise)
      EXPECT_LT(size, bytes->size() + bytes->size() / 100);  // stored blocks: little more than the file
    else if (bytes == &repeats)
      EXPECT_LT(size, 60000u);
    else if (bytes == &records)
      EXPECT_LT(size, 8000u + 2000u * 3);  // the table, then a few bits per record
    else
      EXPECT_LT(size, zeros.size() / 32768 * 64);  // the data block's header and a few codes a frame
    expect_readers_give_back(folder.path() / "out.cab", "in", *bytes);
  }
}

TEST(CabinetWriter, KeepsANameThatIsNotAscii) {
  temp_folder folder;
  write_file(folder.path() / "in", "x");
  // The name holds a character beyond ASCII, and both readers must create the file under the same
  // name.
  ASSERT_TRUE(pack(folder.path() / "in", folder.path() / "out.cab", "Abstürze.dmp"));
  expect_readers_give_back(folder.path() / "out.cab", "Abstürze.dmp", "x");
}

TEST(CabinetWriter, AbortFlagStopsTheAddAndTheIncompleteCabinetIsRemoved) {
  temp_folder folder;
  // The input must be large enough that packing still runs when the second half of the test raises
  // the flag; otherwise that add would succeed.
  write_file(folder.path() / "in", mixed_bytes(3 * 1024 * 1024, 3));
  const auto cabinet = folder.path() / "out.cab";

  cabinet_writer before;
  ASSERT_TRUE(before.open(cabinet));
  // The flag is raised after open(), so it is add() that has to notice it.
  before.abort_flag() = true;
  EXPECT_FALSE(before.add(folder.path() / "in", "in"));
  EXPECT_FALSE(before.close());
  EXPECT_FALSE(std::filesystem::exists(cabinet));

  // Set from another thread once the first blocks are out.
  cabinet_writer during;
  ASSERT_TRUE(during.open(cabinet));
  std::thread aborter([&] {
    // A size above 0 shows that the writer has put out its first bytes. The cabinet already exists
    // here because open() came before the thread.
    while (std::filesystem::file_size(cabinet) == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    during.abort_flag() = true;
  });
  EXPECT_FALSE(during.add(folder.path() / "in", "in"));
  // The thread is joined before close() removes the cabinet, because file_size throws for a
  // missing file.
  aborter.join();
  EXPECT_FALSE(during.close());
  EXPECT_FALSE(std::filesystem::exists(cabinet));
}

TEST(CabinetWriter, RefusesWhatItCannotPack) {
  temp_folder folder;
  const auto cabinet = folder.path() / "out.cab";
  // Too large: one byte beyond the limit (a sparse file).
  const auto large = folder.path() / "large";
  write_file(large, "");
  // Growing the file this way sets its length without writing the data, so the test needs hardly
  // any disk space.
  std::filesystem::resize_file(large, brellow::cabinet::max_file_size + 1);
  EXPECT_FALSE(pack(large, cabinet, "large"));
  EXPECT_FALSE(std::filesystem::exists(cabinet));
  EXPECT_FALSE(pack(folder.path() / "missing", cabinet, "missing"));
  // A folder as the source must be refused as well, not only a missing file.
  EXPECT_FALSE(pack(folder.path(), cabinet, "a folder"));
  EXPECT_FALSE(std::filesystem::exists(cabinet));

  // One file per cabinet.
  write_file(folder.path() / "in", "abc");
  cabinet_writer writer;
  ASSERT_TRUE(writer.open(cabinet));
  EXPECT_TRUE(writer.add(folder.path() / "in", "in"));
  // The refused second add must not spoil the cabinet: close() still succeeds and the first file
  // comes back intact.
  EXPECT_FALSE(writer.add(folder.path() / "in", "again"));
  EXPECT_TRUE(writer.close());
  expect_readers_give_back(cabinet, "in", "abc");
  // The writer has already been closed; opening it again fails here because the target's folder
  // does not exist.
  EXPECT_FALSE(writer.open(folder.path() / "missing folder" / "x.cab"));
}

}  // namespace
