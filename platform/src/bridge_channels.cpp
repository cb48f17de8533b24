// Data queued for pages' channels, taken by the channel-data fetch command.

#include <deque>
#include <limits>
#include <map>

#include "internal.h"

namespace platform {
namespace {

// Per web-view label, per channel id, the values not yet fetched, oldest first.
struct ChannelBuffers {
  // Keyed with std::less<> so a string_view label can be looked up without building a std::string;
  // channels and pages that run empty are erased, so an entry exists only while something is
  // queued.
  std::map<std::string, std::map<std::uint32_t, std::deque<nlohmann::json>>, std::less<>> pages;
};

}  // namespace

void queue_channel_data(App& app, std::string_view webview_label, std::uint32_t channel,
                        nlohmann::json data) {
  auto& pages = internal_state<ChannelBuffers>(app).pages;
  auto page = pages.find(webview_label);
  // The label is copied into a std::string only when this page has nothing queued yet.
  if (page == pages.end()) page = pages.emplace(std::string(webview_label), decltype(page->second){}).first;
  page->second[channel].push_back(std::move(data));
}

Result<nlohmann::json> fetch_channel_data(App& app, std::string_view webview_label,
                                          const nlohmann::json& args) {
  auto id = args.find("id");
  // The unsigned test turns away negative and fractional ids; the bound turns away values such as
  // 4294967296 that the cast below would wrap to 0.
  if (id == args.end() || !id->is_number_unsigned() ||
      id->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    return fail("channel fetch needs `id`, a channel number");
  }
  const auto channel = static_cast<std::uint32_t>(id->get<std::uint64_t>());
  auto& pages = internal_state<ChannelBuffers>(app).pages;
  auto page = pages.find(webview_label);
  // The default iterator is never compared: the next test checks the page first.
  auto queue = page == pages.end() ? decltype(page->second)::iterator{} : page->second.find(channel);
  if (page == pages.end() || queue == page->second.end()) {
    return fail("no data queued for channel " + std::to_string(channel));
  }
  // Each fetch takes one value, the oldest.
  nlohmann::json data = std::move(queue->second.front());
  queue->second.pop_front();
  if (queue->second.empty()) page->second.erase(queue);
  if (page->second.empty()) pages.erase(page);
  return data;
}

// Called from forget_page when a page goes, dropping every value still queued for that label.
void forget_channels(App& app, std::string_view webview_label) {
  auto& pages = internal_state<ChannelBuffers>(app).pages;
  if (auto page = pages.find(webview_label); page != pages.end()) pages.erase(page);
}

}  // namespace platform
