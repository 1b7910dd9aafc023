// A small stand-in for libFuzzer's driver, used when the fuzz targets are built with g++.
// It runs every corpus file, then a fixed number of inputs mutated from the corpus with a
// seeded generator, so a ctest run is repeatable. Flags: -runs=N, -seed=S; other arguments
// are corpus files or folders. A crash or sanitizer report fails the test.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using bytes = std::vector<uint8_t>;

void add_file(std::vector<bytes>& corpus, const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bytes mutate(const std::vector<bytes>& corpus, std::mt19937_64& rng) {
  auto pick = [&](size_t n) { return n == 0 ? size_t{0} : size_t(rng() % n); };
  bytes b = corpus.empty() ? bytes{} : corpus[pick(corpus.size())];
  const int steps = 1 + int(pick(8));
  for (int i = 0; i < steps; ++i) {
    switch (pick(7)) {
      case 0:  // flip a bit
        if (!b.empty()) b[pick(b.size())] ^= uint8_t(1u << pick(8));
        break;
      case 1:  // set a byte to an interesting value
        if (!b.empty()) {
          static const uint8_t values[] = {0, 1, 0x7f, 0x80, 0xff, '[', ']', '{', '}', '"', '\\', '%', '#'};
          b[pick(b.size())] = values[pick(std::size(values))];
        }
        break;
      case 2:  // insert random bytes
      {
        size_t at = pick(b.size() + 1), n = 1 + pick(8);
        bytes ins(n);
        for (auto& c : ins) c = uint8_t(rng());
        b.insert(b.begin() + long(at), ins.begin(), ins.end());
      } break;
      case 3:  // erase a range
        if (!b.empty()) {
          size_t at = pick(b.size()), n = 1 + pick(std::min<size_t>(16, b.size() - at));
          b.erase(b.begin() + long(at), b.begin() + long(std::min(b.size(), at + n)));
        }
        break;
      case 4:  // splice a piece of another input
        if (!corpus.empty()) {
          const bytes& o = corpus[pick(corpus.size())];
          if (!o.empty()) {
            size_t from = pick(o.size()), n = 1 + pick(o.size() - from);
            b.insert(b.begin() + long(pick(b.size() + 1)), o.begin() + long(from),
                     o.begin() + long(from + n));
          }
        }
        break;
      case 5:  // duplicate a range
        if (!b.empty() && b.size() < 1 << 16) {
          size_t at = pick(b.size()), n = 1 + pick(b.size() - at);
          bytes piece(b.begin() + long(at), b.begin() + long(at + n));
          b.insert(b.begin() + long(pick(b.size() + 1)), piece.begin(), piece.end());
        }
        break;
      default:  // truncate
        if (!b.empty()) b.resize(pick(b.size()));
        break;
    }
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 10000;
  unsigned long long seed = 1;
  std::vector<bytes> corpus;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a.rfind("-runs=", 0) == 0) {
      runs = std::strtol(argv[i] + 6, nullptr, 10);
    } else if (a.rfind("-seed=", 0) == 0) {
      seed = std::strtoull(argv[i] + 6, nullptr, 10);
    } else if (a.rfind("-", 0) == 0) {
      // other libFuzzer flags are accepted and ignored
    } else if (std::filesystem::is_directory(a)) {
      for (const auto& e : std::filesystem::directory_iterator(a))
        if (e.is_regular_file()) add_file(corpus, e.path());
    } else {
      add_file(corpus, a);
    }
  }
  for (const auto& c : corpus) LLVMFuzzerTestOneInput(c.data(), c.size());
  std::mt19937_64 rng(seed);
  for (long i = 0; i < runs; ++i) {
    bytes b = mutate(corpus, rng);
    LLVMFuzzerTestOneInput(b.data(), b.size());
  }
  std::printf("fuzz: %zu corpus inputs and %ld mutated inputs ran without a fault\n", corpus.size(), runs);
  return 0;
}
