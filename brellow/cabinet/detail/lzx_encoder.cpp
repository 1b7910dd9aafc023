#include "brellow/cabinet/detail/lzx_encoder.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>

#include "brellow/cabinet/detail/huffman.hpp"

namespace brellow::cabinet::detail {
namespace {

constexpr std::uint32_t window_size = 1u << lzx_window_bits;
constexpr int position_slots = 50;  // for a window of 2^21
constexpr int main_symbols = 256 + 8 * position_slots;
constexpr int length_symbols = 249;
constexpr int pretree_symbols = 20;
constexpr std::size_t min_match = 2, max_match = 257;
constexpr std::uint32_t max_offset = window_size - 3;
constexpr int block_verbatim = 1, block_aligned = 2, block_uncompressed = 3;
constexpr int aligned_symbols = 8;

constexpr int hash_bits = 17;
// Longer chains find longer but farther matches, which cost more in footers than they save.
constexpr int max_chain = 4;
constexpr std::size_t good_enough = 48;  // stop searching at a match this long
constexpr std::size_t lazy_below = 16;   // look one byte on for a longer match below this length
// The most frames one block (one set of trees) spans.
constexpr std::size_t max_block_frames = 64;
// Inside a match this long only the ends are hashed: runs and copies need no more.
constexpr std::size_t long_match = 32;

struct slot_tables {
  std::array<std::uint8_t, position_slots> extra{};
  std::array<std::uint32_t, position_slots> base{};
  constexpr slot_tables() {
    for (int i = 0; i < position_slots; ++i) {
      extra[i] = static_cast<std::uint8_t>(i < 4 ? 0 : std::min(i / 2 - 1, 17));
      if (i > 0) base[i] = base[i - 1] + (1u << extra[i - 1]);
    }
  }
};
constexpr slot_tables slots;

// Slots come in pairs: 2k starts at 2^k and 2k + 1 at 3 * 2^(k-1), up to slot 38; from there on
// every slot spans 2^17.
constexpr int slot_of(std::uint32_t formatted) {
  if (formatted < 4) return static_cast<int>(formatted);
  if (formatted >= slots.base[38]) return 38 + static_cast<int>((formatted - slots.base[38]) >> 17);
  const int top = 31 - std::countl_zero(formatted);
  return 2 * top + static_cast<int>((formatted >> (top - 1)) & 1);
}
constexpr bool slot_of_matches_the_table() {
  for (int i = 0; i < position_slots; ++i) {
    const std::uint32_t last = i + 1 < position_slots ? slots.base[i + 1] - 1 : slots.base[i];
    if (slot_of(slots.base[i]) != i || slot_of(last) != i) return false;
  }
  return true;
}
static_assert(slot_of_matches_the_table());

// Bits in 16-bit little-endian words, most significant bit first.
class bit_writer {
 public:
  explicit bit_writer(std::vector<std::uint8_t>& out) : out_(&out) {}
  // Goes on in `out`; the bits so far must end on a 16-bit boundary.
  void retarget(std::vector<std::uint8_t>& out) {
    assert(count_ == 0);
    out_ = &out;
  }
  void put(std::uint32_t value, int bits) {
    if (bits > 16) {
      put(value >> 16, bits - 16);
      bits = 16;
    }
    acc_ = (acc_ << bits) | (value & ((1u << bits) - 1));
    count_ += bits;
    while (count_ >= 16) {
      count_ -= 16;
      const auto word = static_cast<std::uint16_t>(acc_ >> count_);
      out_->push_back(static_cast<std::uint8_t>(word));
      out_->push_back(static_cast<std::uint8_t>(word >> 8));
    }
    acc_ &= (std::uint64_t(1) << count_) - 1;
  }
  bool aligned() const { return count_ == 0; }
  void align() {
    if (count_ > 0) put(0, 16 - count_);
  }

 private:
  std::vector<std::uint8_t>* out_;
  std::uint64_t acc_ = 0;
  int count_ = 0;
};

struct token {
  std::uint16_t main;    // literal byte, or 256 + slot * 8 + length header
  std::uint8_t length;   // length symbol (length header 7), else 0
  std::uint8_t extra;    // footer bits
  std::uint32_t footer;  // footer value
};

// Writes `lengths[from, to)` as deltas of `previous` through a pretree.
void write_lengths(bit_writer& w, const std::uint8_t* lengths, const std::uint8_t* previous, int from,
                   int to) {
  struct item {
    std::uint8_t symbol, extra_bits;
    std::uint8_t extra;
  };
  std::vector<item> items;
  for (int i = from; i < to;) {
    if (lengths[i] == 0) {
      int run = 1;
      while (i + run < to && lengths[i + run] == 0 && run < 51) ++run;
      if (run >= 20) {
        items.push_back({18, 5, static_cast<std::uint8_t>(run - 20)});
        i += run;
        continue;
      }
      if (run >= 4) {
        items.push_back({17, 4, static_cast<std::uint8_t>(run - 4)});
        i += run;
        continue;
      }
    }
    items.push_back({static_cast<std::uint8_t>((previous[i] + 17 - lengths[i]) % 17), 0, 0});
    ++i;
  }
  std::vector<std::uint32_t> freqs(pretree_symbols, 0);
  for (const item& it : items) ++freqs[it.symbol];
  const auto pre_lengths = huffman_lengths(freqs, 15);
  const auto pre_codes = canonical_codes(pre_lengths);
  for (int i = 0; i < pretree_symbols; ++i) w.put(pre_lengths[i], 4);
  for (const item& it : items) {
    w.put(pre_codes[it.symbol], pre_lengths[it.symbol]);
    if (it.extra_bits > 0) w.put(it.extra, it.extra_bits);
  }
}

// Symbol counts of some tokens.
struct statistics {
  std::array<std::uint32_t, main_symbols> main{};
  std::array<std::uint32_t, length_symbols> length{};
  std::uint64_t footer_bits = 0;

  void add(const statistics& other) {
    for (int i = 0; i < main_symbols; ++i) main[i] += other.main[i];
    for (int i = 0; i < length_symbols; ++i) length[i] += other.length[i];
    footer_bits += other.footer_bits;
  }
};

template <std::size_t n>
double entropy_bits(const std::array<std::uint32_t, n>& freqs, const std::array<std::uint32_t, n>* more,
                    int& used) {
  double total = 0;
  for (std::size_t i = 0; i < n; ++i) total += freqs[i] + (more ? (*more)[i] : 0);
  if (total == 0) return 0;
  const double log_total = std::log2(total);
  double bits = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double f = freqs[i] + (more ? (*more)[i] : 0);
    if (f == 0) continue;
    ++used;
    bits += f * (log_total - std::log2(f));
  }
  return bits;
}

// An estimate of the bits of a block of `a` (and `b`): codes as entropy, trees at about five bits
// for each symbol used besides the pretrees.
double estimated_bits(const statistics& a, const statistics* b) {
  int used = 0;
  double bits = entropy_bits(a.main, b ? &b->main : nullptr, used) +
                entropy_bits(a.length, b ? &b->length : nullptr, used);
  return bits + a.footer_bits + (b ? b->footer_bits : 0) + 5.0 * used + 3 * 80 + 32;
}

}  // namespace

struct lzx_encoder::pending_block {
  std::vector<token> tokens;
  std::vector<std::size_t> frame_ends;  // token index where each frame ends
  std::vector<std::size_t> frame_sizes;
  std::size_t size = 0;
  statistics stats;
  double bits = 0;  // estimated
};

struct lzx_encoder::state {
  std::array<std::uint32_t, 3> r{1, 1, 1};
  std::array<std::uint8_t, main_symbols> main_lengths{};
  std::array<std::uint8_t, length_symbols> length_lengths{};
  bool first = true;
  std::vector<std::uint32_t> head = std::vector<std::uint32_t>(1u << hash_bits, 0);  // position + 1
  std::vector<std::uint32_t> chain = std::vector<std::uint32_t>(window_size, 0);
  std::size_t inserted = 0;  // positions below this are hashed
  std::vector<token> frame_tokens;
  statistics frame_stats;
  std::unique_ptr<pending_block> block = std::make_unique<pending_block>();

  static std::uint32_t hash(const std::uint8_t* p) {
    const std::uint32_t v = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    return (v * 2654435761u) >> (32 - hash_bits);
  }
  void insert_up_to(const std::uint8_t* data, std::size_t size, std::size_t pos) {
    const std::size_t limit = std::min(pos, size >= 3 ? size - 2 : 0);
    for (; inserted < limit; ++inserted) {
      const std::uint32_t h = hash(data + inserted);
      chain[inserted & (window_size - 1)] = head[h];
      head[h] = static_cast<std::uint32_t>(inserted + 1);
    }
  }
  static std::size_t match_length(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
    std::size_t n = 0;
    while (n + 8 <= limit) {
      std::uint64_t x, y;
      std::memcpy(&x, a + n, 8);
      std::memcpy(&y, b + n, 8);
      if (x != y) return n + static_cast<std::size_t>(__builtin_ctzll(x ^ y) / 8);
      n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
  }

  struct match {
    std::size_t length = 0;
    std::uint32_t offset = 0;
  };
  // The longest earlier match at `pos` through the hash chain.
  match find(const std::uint8_t* data, std::size_t pos, std::size_t limit) const {
    match best;
    if (limit < 3) return best;
    std::uint32_t candidate = head[hash(data + pos)];
    for (int depth = 0; candidate != 0 && depth < max_chain; ++depth) {
      const std::size_t at = candidate - 1;
      if (at >= pos || pos - at > max_offset) break;
      if (data[at + best.length] == data[pos + best.length]) {
        const std::size_t n = match_length(data + at, data + pos, limit);
        if (n > best.length) {
          best = {n, static_cast<std::uint32_t>(pos - at)};
          if (n >= std::min(limit, good_enough)) break;
        }
      }
      const std::uint32_t next = chain[at & (window_size - 1)];
      if (next == 0 || next - 1 >= at) break;  // the slot was reused by a later position
      candidate = next;
    }
    return best;
  }

  // Appends a match token; a long match is hashed only at its ends.
  void emit_match(const std::uint8_t* data, std::size_t end, std::size_t pos, std::size_t length,
                  std::uint32_t formatted) {
    if (length >= long_match) {
      insert_up_to(data, end, pos + 8);
      inserted = std::max(inserted, pos + length - 8);
    }
    const int slot = slot_of(formatted);
    const std::size_t header = std::min<std::size_t>(length - min_match, 7);
    token t{static_cast<std::uint16_t>(256 + slot * 8 + header), 0, slots.extra[slot],
            formatted - slots.base[slot]};
    if (header == 7) t.length = static_cast<std::uint8_t>(length - min_match - 7);
    ++frame_stats.main[t.main];
    if (header == 7) ++frame_stats.length[t.length];
    frame_stats.footer_bits += t.extra;
    frame_tokens.push_back(t);
  }

  // The longest match at `pos` through a repeated offset; `which` is its index.
  std::size_t best_repeat(const std::uint8_t* data, std::size_t pos, std::size_t limit, int& which) const {
    std::size_t best = 0;
    for (int i = 0; i < 3; ++i) {
      if (r[i] > pos) continue;
      const std::size_t n = match_length(data + pos - r[i], data + pos, limit);
      if (n > best) {
        best = n;
        which = i;
        if (n == limit) break;
      }
    }
    return best;
  }

  // The frame's tokens and statistics, with the repeated offsets kept as the reader will keep them.
  void tokenize(const std::uint8_t* data, std::size_t begin, std::size_t end) {
    frame_tokens.clear();
    frame_stats = {};
    for (std::size_t pos = begin; pos < end;) {
      const std::size_t limit = std::min(max_match, end - pos);
      insert_up_to(data, end, pos);
      int rep = 0;
      const std::size_t rep_length = best_repeat(data, pos, limit, rep);
      match m = rep_length >= std::min(limit, good_enough) ? match{} : find(data, pos, limit);
      // A repeated offset costs no footer: prefer it unless the other match is clearly longer.
      const bool use_repeat = rep_length >= min_match && rep_length + 1 >= m.length;
      if (!use_repeat && m.length >= 3 && m.length < lazy_below && pos + 1 < end) {
        // One step of lazy matching: a longer match one byte on wins over this one.
        insert_up_to(data, end, pos + 1);
        const match next = find(data, pos + 1, std::min(max_match, end - pos - 1));
        if (next.length > m.length + 1) m.length = 0;
      }
      if (use_repeat) {
        emit_match(data, end, pos, rep_length, static_cast<std::uint32_t>(rep));
        if (rep == 1) std::swap(r[0], r[1]);
        if (rep == 2) std::swap(r[0], r[2]);
        pos += rep_length;
      } else if (m.length >= 3) {
        emit_match(data, end, pos, m.length, m.offset + 2);
        r = {m.offset, r[0], r[1]};
        pos += m.length;
      } else {
        frame_tokens.push_back({data[pos], 0, 0, 0});
        ++frame_stats.main[data[pos]];
        ++pos;
      }
    }
    insert_up_to(data, end, end);
  }

  // The frame as an uncompressed block: the trees stay as they were, the offsets are those
  // written in the block.
  void store(lzx_frame& stored, const std::uint8_t* data, std::size_t begin, std::size_t end) {
    const std::size_t frame_size = end - begin;
    stored.size = frame_size;
    bit_writer u(stored.bytes);
    if (first) u.put(0, 1);  // no call translation
    first = false;
    u.put(block_uncompressed, 3);
    u.put(static_cast<std::uint32_t>(frame_size >> 8), 16);
    u.put(static_cast<std::uint32_t>(frame_size & 0xFF), 8);
    if (u.aligned()) u.put(0, 16);
    u.align();
    for (std::uint32_t offset : r)
      for (int shift = 0; shift < 32; shift += 8)
        stored.bytes.push_back(static_cast<std::uint8_t>(offset >> shift));
    stored.bytes.insert(stored.bytes.end(), data + begin, data + end);
    if (frame_size & 1) stored.bytes.push_back(0);
  }
};

lzx_encoder::lzx_encoder() : state_(std::make_unique<state>()) {}
lzx_encoder::~lzx_encoder() = default;

void lzx_encoder::add_frame(std::span<const std::uint8_t> history, std::size_t frame_size,
                            std::vector<lzx_frame>& out) {
  state& s = *state_;
  assert(frame_size > 0 && frame_size <= lzx_frame_size && frame_size <= history.size());
  const std::size_t end = history.size();
  const std::size_t begin = end - frame_size;
  const std::array<std::uint32_t, 3> r_at_start = s.r;
  s.tokenize(history.data(), begin, end);
  const double frame_bits = estimated_bits(s.frame_stats, nullptr);
  if (frame_bits >= 8.0 * (frame_size + 16)) {
    write_block(out);
    s.r = r_at_start;
    s.store(out.emplace_back(), history.data(), begin, end);
    return;
  }
  add_to_block(frame_size, frame_bits, out);
}

void lzx_encoder::add_to_block(std::size_t frame_size, double frame_bits, std::vector<lzx_frame>& out) {
  state& s = *state_;
  pending_block& block = *s.block;
  const statistics& stats = s.frame_stats;
  // A frame whose symbols differ from the block's so far starts a block of its own.
  double bits = frame_bits;
  if (block.frame_sizes.size() >= max_block_frames) {
    write_block(out);
  } else if (!block.frame_sizes.empty()) {
    bits = estimated_bits(block.stats, &stats);
    if (block.bits + frame_bits < bits) {
      write_block(out);
      bits = frame_bits;
    }
  }
  block.tokens.insert(block.tokens.end(), s.frame_tokens.begin(), s.frame_tokens.end());
  block.frame_ends.push_back(block.tokens.size());
  block.frame_sizes.push_back(frame_size);
  block.size += frame_size;
  block.stats.add(stats);
  block.bits = bits;
}

void lzx_encoder::finish(std::vector<lzx_frame>& out) { write_block(out); }

void lzx_encoder::write_block(std::vector<lzx_frame>& out) {
  state& s = *state_;
  pending_block& block = *s.block;
  if (block.frame_sizes.empty()) return;
  const std::vector<token>& tokens = block.tokens;

  // Footers of three bits or more can end in an aligned-offset code: worth it where offsets
  // cluster on a few low bits, as pointers and records do.
  std::vector<std::uint32_t> aligned_freqs(aligned_symbols, 0);
  for (const token& t : tokens)
    if (t.main >= 256 && t.extra >= 3) ++aligned_freqs[t.footer & 7];
  const auto aligned_lengths = huffman_lengths(aligned_freqs, 7);
  std::uint64_t aligned_cost = 3 * aligned_symbols, plain_cost = 0;
  for (int i = 0; i < aligned_symbols; ++i) {
    aligned_cost += std::uint64_t(aligned_freqs[i]) * aligned_lengths[i];
    plain_cost += std::uint64_t(aligned_freqs[i]) * 3;
  }
  const bool aligned = plain_cost > 0 && aligned_cost < plain_cost;
  const auto aligned_codes = canonical_codes(aligned_lengths);

  lzx_frame* frame = &out.emplace_back();
  bit_writer w(frame->bytes);
  if (s.first) w.put(0, 1);  // no call translation
  s.first = false;
  w.put(aligned ? block_aligned : block_verbatim, 3);
  w.put(static_cast<std::uint32_t>(block.size >> 8), 16);
  w.put(static_cast<std::uint32_t>(block.size & 0xFF), 8);
  if (aligned)
    for (int i = 0; i < aligned_symbols; ++i) w.put(aligned_lengths[i], 3);
  const auto main_lengths =
      huffman_lengths(std::vector<std::uint32_t>(block.stats.main.begin(), block.stats.main.end()), 16);
  const auto length_lengths =
      huffman_lengths(std::vector<std::uint32_t>(block.stats.length.begin(), block.stats.length.end()), 16);
  write_lengths(w, main_lengths.data(), s.main_lengths.data(), 0, 256);
  write_lengths(w, main_lengths.data(), s.main_lengths.data(), 256, main_symbols);
  write_lengths(w, length_lengths.data(), s.length_lengths.data(), 0, length_symbols);
  std::copy(main_lengths.begin(), main_lengths.end(), s.main_lengths.begin());
  std::copy(length_lengths.begin(), length_lengths.end(), s.length_lengths.begin());
  const auto main_codes = canonical_codes(main_lengths);
  const auto length_codes = canonical_codes(length_lengths);
  std::size_t at = 0;
  for (std::size_t f = 0; f < block.frame_sizes.size(); ++f) {
    if (f > 0) {
      frame = &out.emplace_back();
      w.retarget(frame->bytes);
    }
    frame->size = block.frame_sizes[f];
    for (; at < block.frame_ends[f]; ++at) {
      const token& t = tokens[at];
      w.put(main_codes[t.main], main_lengths[t.main]);
      if (t.main < 256) continue;
      if ((t.main & 7) == 7) w.put(length_codes[t.length], length_lengths[t.length]);
      if (aligned && t.extra >= 3) {
        if (t.extra > 3) w.put(t.footer >> 3, t.extra - 3);
        w.put(aligned_codes[t.footer & 7], aligned_lengths[t.footer & 7]);
      } else if (t.extra > 0) {
        w.put(t.footer, t.extra);
      }
    }
    w.align();
  }
  block = {};
}

}  // namespace brellow::cabinet::detail
