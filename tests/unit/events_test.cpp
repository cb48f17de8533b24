// The event hub: who hears what, and listeners going with their page.

#include <gtest/gtest.h>

#include "platform/events.h"

namespace {

using platform::AnyTarget;
using platform::EventHub;
using platform::EventTarget;
using platform::LabelTarget;
using platform::WebviewTarget;
using platform::WindowTarget;

// AnyTarget on either side always matches. Window and web-view targets match only the same kind
// with the same label. A label target matches either kind, but only when the whole label is equal,
// which is why "main" does not match "mainx".
TEST(EventTargets, WhoHearsWhat) {
  struct Case {
    EventTarget listening;
    EventTarget emitted;
    bool hears;
  };
  const Case cases[] = {
      {AnyTarget{}, AnyTarget{}, true},
      {AnyTarget{}, WindowTarget{"main"}, true},
      {WindowTarget{"main"}, AnyTarget{}, true},
      {WindowTarget{"main"}, WindowTarget{"main"}, true},
      {WindowTarget{"main"}, WindowTarget{"other"}, false},
      {WindowTarget{"main"}, WebviewTarget{"main"}, false},
      {WebviewTarget{"main"}, WebviewTarget{"main"}, true},
      {LabelTarget{"main"}, WindowTarget{"main"}, true},
      {LabelTarget{"main"}, WebviewTarget{"main"}, true},
      {WindowTarget{"main"}, LabelTarget{"main"}, true},
      {LabelTarget{"main"}, LabelTarget{"mainx"}, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(platform::target_hears(cases[i].listening, cases[i].emitted), cases[i].hears)
        << "case " << i;
  }
}

// Each good argument is dereferenced straight away. The bad ones are a bare string, a missing
// label, a lower-case kind, a numeric label, an empty object and null.
TEST(EventTargets, ParsedFromPageArguments) {
  using nlohmann::json;
  EXPECT_EQ(*platform::parse_event_target(json{{"kind", "Any"}}), EventTarget{AnyTarget{}});
  EXPECT_EQ(*platform::parse_event_target(json{{"kind", "AnyLabel"}, {"label", "a"}}),
            EventTarget{LabelTarget{"a"}});
  EXPECT_EQ(*platform::parse_event_target(json{{"kind", "Window"}, {"label", "a"}}),
            EventTarget{WindowTarget{"a"}});
  EXPECT_EQ(*platform::parse_event_target(json{{"kind", "Webview"}, {"label", "a"}}),
            EventTarget{WebviewTarget{"a"}});
  for (const json& bad : {json("Any"), json{{"kind", "Window"}}, json{{"kind", "window"}, {"label", "a"}},
                          json{{"kind", "Window"}, {"label", 3}}, json::object(), json()}) {
    EXPECT_FALSE(platform::parse_event_target(bad)) << bad.dump();
  }
}

// Names may hold ASCII letters, digits, '-', '/', ':' and '_' only. Empty names, spaces, dots,
// non-ASCII bytes, newlines, ';' and '<' are all refused.
TEST(EventNames, LettersDigitsAndFourMarks) {
  for (const char* good : {"a", "file-saved", "app/ready", "core:theme", "x_1", "ABC"}) {
    EXPECT_TRUE(platform::is_valid_event_name(good)) << good;
  }
  for (const char* bad : {"", " ", "a b", "a.b", "\xc3\xa9", "x\n", "a;b", "</script>"}) {
    EXPECT_FALSE(platform::is_valid_event_name(bad)) << bad;
  }
}

TEST(EventHub, ListenersHearTheirEventAndGoWithTheirPage) {
  EventHub hub;
  // A page document is a label together with a document id; unlisten below needs both parts to
  // match.
  const platform::PageDocument main{"main", "d1"}, second{"second", "d2"};
  const auto a = hub.listen("saved", AnyTarget{}, main, 1);
  const auto b = hub.listen("saved", WindowTarget{"second"}, second, 7);
  const auto c = hub.listen("closed", AnyTarget{}, second, 8);
  EXPECT_NE(a, b);

  auto ids = [](const std::vector<platform::EventListener>& ls) {
    std::vector<std::uint64_t> out;
    for (const auto& l : ls) out.push_back(l.id);
    return out;
  };
  // Results come back in registration order. A window emit for "second" reaches both a (listening
  // for any target) and b, while one for "main" reaches only a.
  EXPECT_EQ(ids(hub.hearing("saved", AnyTarget{})), (std::vector<std::uint64_t>{a, b}));
  EXPECT_EQ(ids(hub.hearing("saved", WindowTarget{"main"})), (std::vector<std::uint64_t>{a}));
  EXPECT_EQ(ids(hub.hearing("saved", WindowTarget{"second"})), (std::vector<std::uint64_t>{a, b}));
  EXPECT_TRUE(hub.hearing("opened", AnyTarget{}).empty());

  // Only the document that holds a listener removes it, and only under its
  // event: not another document shown in the same web view.
  EXPECT_FALSE(hub.unlisten("saved", b, main));
  EXPECT_FALSE(hub.unlisten("saved", b, {"second", "d3"}));
  EXPECT_FALSE(hub.unlisten("closed", b, second));
  EXPECT_TRUE(hub.unlisten("saved", b, second));
  EXPECT_FALSE(hub.unlisten("saved", b, second));

  // Dropping the label "second" removes c, which leaves only a.
  hub.drop_page("second");
  EXPECT_EQ(hub.size(), 1u);
  EXPECT_TRUE(hub.hearing("closed", AnyTarget{}).empty());
  (void)c;

  // Ids are never reused.
  const auto d = hub.listen("saved", AnyTarget{}, second, 1);
  // d is greater than c even though c is gone, so ids come from a counter that only ever rises.
  EXPECT_GT(d, c);
}

}  // namespace
