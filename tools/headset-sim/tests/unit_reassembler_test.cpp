// Reassembly under loss, reordering, duplicates, counter wrap and restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "unit_reassembler.h"

using namespace headset_sim;

namespace {

// One piece of a unit as the reassembler receives it: the unit counter, its position, how many
// pieces the unit has, and the bytes it carries.
struct Fragment {
  uint32_t unit;
  uint16_t index, count;
  std::vector<uint8_t> payload;
};

// Content depends only on the unit and the position, so any reassembled unit can be compared with
// a fresh copy; byte i is unit*31+i cut to 8 bits, so unit 2, byte 3 is 65.
std::vector<uint8_t> unit_bytes(uint32_t unit, size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(unit * 31 + i);
  return bytes;
}

std::vector<Fragment> fragments_of(uint32_t unit, size_t length) {
  const auto bytes = unit_bytes(unit, length);
  // There is at least one fragment, so an empty unit still travels as one empty fragment; 1201
  // bytes gives (1201+1199)/1200 = 2 fragments, of 1200 bytes and 1 byte.
  const uint16_t count = static_cast<uint16_t>(std::max<size_t>(1, (length + 1199) / 1200));
  std::vector<Fragment> out;
  for (uint16_t i = 0; i < count; ++i) {
    const size_t begin = size_t{i} * 1200, end = std::min(length, begin + 1200);
    out.push_back({unit, i, count, std::vector<uint8_t>(bytes.begin() + begin, bytes.begin() + end)});
  }
  return out;
}

struct Feed {
  UnitReassembler reassembler{16};
  std::vector<ReassembledUnit> done;
  void operator()(const Fragment& f) {
    // Byte 3 carries the low byte of the unit counter, so tests can see that each completed unit
    // keeps its own header.
    const uint8_t header[4] = {1, 2, 3, static_cast<uint8_t>(f.unit)};
    if (auto unit = reassembler.add(f.unit, f.index, f.count, header, f.payload, Clock::now())) done.push_back(*unit);
  }
};

}  // namespace

TEST(UnitReassembler, InOrderUnitsOfEdgeSizes) {
  Feed feed;
  // Empty, one byte, exactly one full fragment, one byte past it, and 84 fragments.
  const size_t sizes[] = {0, 1, 1200, 1201, 100000};
  for (uint32_t u = 0; u < 5; ++u)
    for (const auto& f : fragments_of(u, sizes[u])) feed(f);
  ASSERT_EQ(feed.done.size(), 5u);
  for (uint32_t u = 0; u < 5; ++u) {
    EXPECT_EQ(feed.done[u].frame_index, u);
    EXPECT_EQ(feed.done[u].bytes, unit_bytes(u, sizes[u]));
    EXPECT_EQ(feed.done[u].header[3], u);
  }
  feed.reassembler.finish();
  EXPECT_EQ(feed.reassembler.stats().units_lost, 0u);
  EXPECT_EQ(feed.reassembler.stats().reordered_fragments, 0u);
}

TEST(UnitReassembler, ShuffledDuplicatedAndLossyTraffic) {
  std::mt19937 rng(7);
  std::vector<Fragment> traffic;
  std::vector<uint32_t> dropped_units;
  for (uint32_t u = 0; u < 60; ++u) {
    // Unit u has 1000+997u bytes, from one fragment for unit 0 up to 50 for unit 59.
    auto fragments = fragments_of(u, 1000 + 997 * u);
    // Units 3, 13, ..., 53 each lose a middle fragment, six units in all; with unit 20, seven
    // units cannot complete.
    if (u % 10 == 3) {
      fragments.erase(fragments.begin() + static_cast<long>(fragments.size() / 2));  // one fragment lost
      dropped_units.push_back(u);
    }
    if (u == 20) continue;  // a whole unit lost
    for (auto& f : fragments) traffic.push_back(f);
    // Every unit except 20 sends its first fragment twice, so there are 59 extra copies in all.
    traffic.push_back(fragments.front());  // a duplicate
  }
  dropped_units.push_back(20);
  // Reorder within a short span, as a network would.
  for (size_t i = 0; i + 4 < traffic.size(); i += 4) std::shuffle(traffic.begin() + i, traffic.begin() + i + 4, rng);

  Feed feed;
  for (const auto& f : traffic) feed(f);
  feed.reassembler.finish();
  const auto& s = feed.reassembler.stats();
  // 60 - 7 = 53 units complete.
  EXPECT_EQ(feed.done.size(), 60u - dropped_units.size());
  std::vector<bool> seen(60);
  for (const auto& unit : feed.done) seen[unit.frame_index] = true;
  for (uint32_t u = 0; u < 60; ++u)
    if (!seen[u] && std::find(dropped_units.begin(), dropped_units.end(), u) == dropped_units.end()) ADD_FAILURE() << "missing " << u;
  EXPECT_EQ(s.units_completed, feed.done.size());
  EXPECT_EQ(s.units_lost, dropped_units.size());
  EXPECT_GT(s.reordered_fragments, 0u);
  EXPECT_GE(s.duplicate_fragments, 40u);  // some duplicates land after their unit was given up: late instead
  // Each of the 59 extra copies is counted once: as a duplicate, or as late when its unit was
  // already given up.
  EXPECT_EQ(s.duplicate_fragments + s.late_fragments, 59u);
  for (const auto& unit : feed.done) EXPECT_EQ(unit.bytes, unit_bytes(unit.frame_index, 1000 + 997 * unit.frame_index));
}

TEST(UnitReassembler, AtTheEndOnlyUnitsOlderThanTheNewestCountAsLost) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, size_t>> sent;  // unit, fragments of it that arrive
    uint64_t completed;
    uint64_t lost;
  };
  // Each unit is 2000 bytes in two fragments, and only the first n of them are sent; at finish, a
  // unit counts as lost only when it is behind the newest one seen, whether it was partial or
  // never arrived.
  const Case cases[] = {
      {"newest cut off by the end", {{0, 2}, {1, 2}, {2, 1}}, 2, 0},
      {"an older unit incomplete", {{0, 1}, {1, 2}, {2, 1}}, 1, 1},
      {"an older unit never seen", {{0, 2}, {2, 2}}, 2, 1},
      {"everything complete", {{0, 2}, {1, 2}}, 2, 0},
  };
  for (const Case& c : cases) {
    Feed feed;
    for (auto [unit, arriving] : c.sent) {
      auto fragments = fragments_of(unit, 2000);  // two fragments
      for (size_t i = 0; i < arriving; ++i) feed(fragments[i]);
    }
    feed.reassembler.finish();
    EXPECT_EQ(feed.reassembler.stats().units_completed, c.completed) << c.name;
    EXPECT_EQ(feed.reassembler.stats().units_lost, c.lost) << c.name;
  }
}

TEST(UnitReassembler, CounterWrapAndRestart) {
  Feed feed;
  // Two fragments each, across the 32-bit wrap from 0xFFFFFFFF to 0, which must read as the next
  // unit and not as a jump.
  for (uint32_t u : {0xFFFFFFFEu, 0xFFFFFFFFu, 0u, 1u})
    for (const auto& f : fragments_of(u, 1500)) feed(f);
  EXPECT_EQ(feed.done.size(), 4u);
  EXPECT_EQ(feed.reassembler.stats().units_lost, 0u);
  // A new connection starts again at 0 far behind: counted as a restart, not as loss.
  Feed restarted;
  for (uint32_t u = 10000; u < 10003; ++u)
    for (const auto& f : fragments_of(u, 100)) restarted(f);
  // The jump from 10002 back to 0 must count as one restart, with all six units completed and none
  // lost.
  for (uint32_t u = 0; u < 3; ++u)
    for (const auto& f : fragments_of(u, 100)) restarted(f);
  restarted.reassembler.finish();
  EXPECT_EQ(restarted.done.size(), 6u);
  EXPECT_EQ(restarted.reassembler.stats().restarts, 1u);
  EXPECT_EQ(restarted.reassembler.stats().units_lost, 0u);
}

TEST(UnitReassembler, InconsistentFragmentsAreCountedAndIgnored) {
  Feed feed;
  const uint8_t header[1] = {0};
  std::vector<uint8_t> short_middle(10, 1);
  EXPECT_FALSE(feed.reassembler.add(0, 0, 2, header, short_middle, Clock::now()));  // non-last must be 1200
  EXPECT_FALSE(feed.reassembler.add(0, 2, 2, header, short_middle, Clock::now()));  // index beyond count
  // A count of zero is inconsistent too.
  EXPECT_FALSE(feed.reassembler.add(0, 0, 0, header, short_middle, Clock::now()));
  std::vector<uint8_t> full(1200, 2);
  // A valid first fragment of two is accepted, but the unit is not complete, so nothing is
  // returned and nothing is counted.
  EXPECT_FALSE(feed.reassembler.add(0, 0, 2, header, full, Clock::now()));
  EXPECT_FALSE(feed.reassembler.add(0, 1, 3, header, short_middle, Clock::now()));  // count changed
  // The short last fragment completes the unit: 1200 + 10 = 1210 bytes; four of the calls above
  // were inconsistent.
  const auto unit = feed.reassembler.add(0, 1, 2, header, short_middle, Clock::now());
  ASSERT_TRUE(unit.has_value());
  EXPECT_EQ(unit->bytes.size(), 1210u);
  EXPECT_EQ(feed.reassembler.stats().inconsistent_fragments, 4u);
}
