// The platform's small building blocks: versions, managed state, poisoning.

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/fatal.h"
#include "platform/ordered_map.h"
#include "platform/poison_mutex.h"
#include "platform/semver.h"
#include "platform/state.h"

namespace {

TEST(SemVer, ParsesAndPrints) {
  struct Case {
    const char* text;
    bool ok;
    const char* printed;
  };
  // 18446744073709551615 is the largest 64-bit unsigned value and one more is rejected. Leading
  // zeros, an empty pre-release or build part, and a numeric pre-release part with a leading zero
  // are all refused.
  const Case cases[] = {
      {"1.0.0", true, "1.0.0"},
      {"0.12.3-rc.1+build.5", true, "0.12.3-rc.1+build.5"},
      {"18446744073709551615.0.0", true, "18446744073709551615.0.0"},
      {"18446744073709551616.0.0", false, ""},
      {"1.0", false, ""},
      {"01.0.0", false, ""},
      {"1.0.0-", false, ""},
      {"1.0.0-01", false, ""},
      {"1.0.0+", false, ""},
      {"a.b.c", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    auto v = platform::SemVer::parse(c.text);
    // The text is streamed with each failure, so a broken row can be told apart from the others.
    EXPECT_EQ(v.has_value(), c.ok) << c.text;
    if (v) {
      EXPECT_EQ(v->to_string(), c.printed);
    }
  }
  auto v = platform::SemVer::parse("1.0.0");
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, (platform::SemVer{1, 0, 0, "", ""}));
}

struct Counter {
  int value = 0;
};

// manage succeeds only for the first value of a type; the second Counter is dropped, so get still
// sees 1. The message from a failed lookup must name the missing type, which here contains
// "std::".
TEST(StateRegistry, OneValuePerTypeAndFatalLookupNamesTheType) {
  platform::StateRegistry states;
  EXPECT_TRUE(states.manage<Counter>(Counter{1}));
  EXPECT_FALSE(states.manage<Counter>(Counter{2}));
  EXPECT_EQ(states.get<Counter>().value, 1);
  try {
    states.get<std::string>();
    FAIL() << "lookup of an unmanaged type succeeded";
  } catch (const platform::FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("std::"), std::string::npos) << e.what();
  }
}

// The guard in the first block is a temporary that dies without an exception, so it leaves no
// poison. The guard inside try is destroyed while the exception unwinds, and that marks the mutex
// poisoned.
TEST(PoisonMutex, AFailureWhileHeldPoisonsLaterLocks) {
  platform::PoisonMutex<int> m(5);
  { *m.lock() += 1; }
  EXPECT_FALSE(m.poisoned());
  try {
    auto guard = m.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(m.poisoned());
  EXPECT_THROW(m.lock(), platform::FatalError);
}

// insert returns the replaced value, or nothing for a new key. A prefix sorts before its
// extensions, and 0xff sorts after 'a' only if bytes compare as unsigned.
TEST(OrderedMap, ByteOrderPrefixFirstAndReplaceKeepsKey) {
  platform::OrderedMap<int> map;
  EXPECT_FALSE(map.insert("core:app", 1));
  EXPECT_FALSE(map.insert("core", 2));
  EXPECT_FALSE(map.insert("core:\xff", 3));
  auto old = map.insert("core", 4);
  ASSERT_TRUE(old);
  EXPECT_EQ(*old, 2);
  std::vector<std::string> keys;
  for (const auto& [k, v] : map) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"core", "core:app", "core:\xff"}));
  EXPECT_EQ(*map.find("core"), 4);
}

}  // namespace
