// The telemetry batch text, the client ids it accepts and the bounded queue.
#include "valdrin/telemetry/telemetry.hpp"

#include <gtest/gtest.h>

#include "valdrin/telemetry/batch.hpp"
#include "vorn/core/base/com/creator.hpp"

namespace {

TEST(TelemetryBatch, EveryStringIsEscapedAndEachEventCarriesItsAge) {
  const std::vector<valdrin::telemetry_hit> hits{{"a\"b", "c:\\d\n", -1, 2, 90}, {"x", "", 0, 0, 100}};
  EXPECT_EQ(valdrin::telemetry_batch("{\"}", "\x01", 0, 100, hits),
            "{\"cid\":\"{\\\"}\",\"i\":\"\\u0001\",\"tz\":0,\"tm\":100,\"events\":["
            "{\"cat\":\"a\\\"b\",\"s1\":\"c:\\\\d\\u000a\",\"l1\":-1,\"l2\":2,\"tm\":10},"
            "{\"cat\":\"x\",\"s1\":\"\",\"l1\":0,\"l2\":0,\"tm\":0}]}");
}

// Each refused row breaks one rule: a missing brace pair or closing brace, a quote among the
// digits, a plus for a hyphen, text after the brace, or no text.
TEST(TelemetryBatch, OnlyBracedHexGuidsAreClientIds) {
  const std::pair<std::u16string, bool> rows[] = {
      {u"{0A1B2C3D-0000-4000-8000-00000000e2e0}", true},
      {u"0A1B2C3D-0000-4000-8000-00000000E2E0", false},
      {u"{0A1B2C3D-0000-4000-8000-00000000E2E0", false},
      {u"{0A1B2C3D-0000-4000-8000-00000000E2E\"}", false},
      {u"{0A1B2C3D+0000-4000-8000-00000000E2E0}", false},
      {u"{0A1B2C3D-0000-4000-8000-00000000E2E0}x", false},
      {u"", false},
  };
  for (const auto& [text, valid] : rows) EXPECT_EQ(valdrin::is_client_id(text), valid);
}

TEST(TelemetryProcessor, TheQueueKeepsTheNewestEventsUpToItsLimit) {
  auto processor = vorn::com::details::make_value<valdrin::telemetry_processor>();
  const std::size_t limit = valdrin::telemetry_processor::queue_limit;
  // The events are numbered from 0, so the five oldest, 0 to 4, are pushed out: the front is 5 and
  // the back is limit + 4.
  for (std::size_t i = 0; i < limit + 5; ++i) processor->AddHit("sesstart", "", std::int64_t(i), 0, 0);
  const auto queued = processor->queued();
  ASSERT_EQ(queued.size(), limit);
  EXPECT_EQ(queued.front().l1, 5);
  EXPECT_EQ(queued.back().l1, std::int64_t(limit + 4));
  // Disabling turns new events away but keeps those already queued.
  processor->set_enabled(false);
  processor->AddHit("appstop", "", 0, 0, 0);
  EXPECT_EQ(processor->queued().size(), limit);
}

}  // namespace
