#pragma once
// Reading a command's JSON arguments: every missing or ill-typed value becomes
// an error naming the argument, so handlers never see a value of the wrong kind.

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/resources.h"
#include "platform/result.h"

namespace platform {

// The one wording, in every family, of an argument that is missing or of the
// wrong kind: "argument `name` must be <what it must be>" ("a number").
inline Unexpected<Error> argument_error(std::string_view name, std::string_view expected) {
  return fail("argument `" + std::string(name) + "` must be " + std::string(expected));
}

// The wording, in every family, of arguments that are not an object at all.
inline Unexpected<Error> arguments_not_an_object() {
  return fail("the arguments must be a JSON object");
}

// How long a text shown in a widget may be: code points, and lines.
struct TextLimit {
  std::size_t characters;
  std::size_t lines;
};

// What a text within `limit` is, as errors word it.
inline std::string text_limit_kind(TextLimit limit) {
  return "a string of at most " + std::to_string(limit.characters) + " characters on at most " +
         std::to_string(limit.lines) + " lines";
}

// Whether UTF-8 `text` keeps within `limit`. Lines are broken where text
// layout breaks them: at a line feed, a carriage return (with the line feed
// after it, if any) and the Unicode line and paragraph separators.
inline bool within(std::string_view text, TextLimit limit) {
  std::size_t characters = 0;
  std::size_t lines = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80) ++characters;
    const bool line_feed = byte == '\n' && !(i > 0 && text[i - 1] == '\r');
    const std::string_view next = text.substr(i, 3);
    const bool separator = next == "\u2028" || next == "\u2029";
    if (line_feed || byte == '\r' || separator) ++lines;
    if (characters > limit.characters || lines > limit.lines) return false;
  }
  return true;
}

// A view of one JSON object of arguments; `prefix` names where it sits
// ("options.") so that errors point at the right place.
class JsonArgs {
 public:
  // The arguments of a call; absent arguments (null) read as an empty object.
  static Result<JsonArgs> of(const nlohmann::json& args) {
    if (args.is_null()) return JsonArgs(empty_object(), "");
    if (!args.is_object()) return arguments_not_an_object();
    return JsonArgs(args, "");
  }

  bool has(std::string_view key) const {
    const nlohmann::json* value = find(key);
    return value && !value->is_null();
  }

  Result<std::string> text(std::string_view key) const {
    auto value = required(key, "a string", [](const nlohmann::json& v) { return v.is_string(); });
    if (!value) return forward_error(value);
    return (*value)->get<std::string>();
  }

  // A text that keeps within `limit`; one of another kind reads as for any text.
  Result<std::string> text(std::string_view key, TextLimit limit) const {
    auto value = required(key, "a string", [](const nlohmann::json& v) { return v.is_string(); });
    if (!value) return forward_error(value);
    const auto& text = (*value)->get_ref<const std::string&>();
    if (!within(text, limit)) return argument_error(name(key), text_limit_kind(limit));
    // A widget shows a C string: the text would be cut at its first NUL.
    if (text.find('\0') != std::string::npos) {
      return fail("argument `" + name(key) + "` holds a NUL character, which no label can show");
    }
    return text;
  }

  Result<std::optional<std::string>> optional_text(std::string_view key, TextLimit limit) const {
    if (!has(key)) return std::optional<std::string>();
    auto value = text(key, limit);
    if (!value) return forward_error(value);
    return std::optional<std::string>(std::move(*value));
  }

  Result<std::optional<std::string>> optional_text(std::string_view key) const {
    if (!has(key)) return std::optional<std::string>();
    auto value = text(key);
    if (!value) return forward_error(value);
    return std::optional<std::string>(std::move(*value));
  }

  Result<bool> flag(std::string_view key) const {
    auto value =
        required(key, "true or false", [](const nlohmann::json& v) { return v.is_boolean(); });
    if (!value) return forward_error(value);
    return (*value)->get<bool>();
  }

  Result<bool> optional_flag(std::string_view key, bool fallback) const {
    if (!has(key)) return fallback;
    return flag(key);
  }

  // A whole number in [0, max].
  Result<std::uint64_t> count(std::string_view key,
                              std::uint64_t max = std::numeric_limits<std::uint32_t>::max()) const {
    auto value = required(key, count_kind(max), any_kind);
    if (!value) return forward_error(value);
    return count_of(**value, name(key), max);
  }

  Result<double> number(std::string_view key) const {
    auto value = required(key, "a number", [](const nlohmann::json& v) { return v.is_number(); });
    if (!value) return forward_error(value);
    return (*value)->get<double>();
  }

  // A number from -`bound` to `bound`, so that it fits an int once truncated.
  Result<double> number(std::string_view key, int bound) const {
    const std::string kind =
        "a number from -" + std::to_string(bound) + " to " + std::to_string(bound);
    auto value = required(key, kind, [bound](const nlohmann::json& v) {
      return v.is_number() && std::abs(v.get<double>()) <= bound;
    });
    if (!value) return forward_error(value);
    return (*value)->get<double>();
  }

  Result<ResourceId> resource_id(std::string_view key) const {
    auto value = required(key, kResourceIdKind, any_kind);
    if (!value) return forward_error(value);
    return resource_id_of(**value, name(key));
  }

  Result<std::optional<ResourceId>> optional_resource_id(std::string_view key) const {
    if (!has(key)) return std::optional<ResourceId>();
    auto value = resource_id(key);
    if (!value) return forward_error(value);
    return std::optional<ResourceId>(*value);
  }

  Result<std::vector<ResourceId>> resource_ids(std::string_view key) const {
    auto list = array(key, "an array of resource ids");
    if (!list) return forward_error(list);
    std::vector<ResourceId> ids;
    for (std::size_t i = 0; i < (*list)->size(); ++i) {
      auto id = resource_id_of((**list)[i], element_name(key, i));
      if (!id) return forward_error(id);
      ids.push_back(*id);
    }
    return ids;
  }

  Result<std::vector<std::string>> texts(std::string_view key) const {
    auto list = array(key, "an array of strings");
    if (!list) return forward_error(list);
    std::vector<std::string> values;
    for (std::size_t i = 0; i < (*list)->size(); ++i) {
      const nlohmann::json& item = (**list)[i];
      if (!item.is_string()) return argument_error(element_name(key, i), "a string");
      values.push_back(item.get<std::string>());
    }
    return values;
  }

  // Bytes given as an array of whole numbers 0-255.
  Result<std::vector<std::uint8_t>> bytes(std::string_view key) const {
    constexpr std::string_view kBytesKind = "an array of bytes (whole numbers 0-255)";
    auto list = array(key, kBytesKind);
    if (!list) return forward_error(list);
    std::vector<std::uint8_t> values;
    values.reserve((*list)->size());
    for (const nlohmann::json& item : **list) {
      const auto byte = whole_number(item);
      if (!byte || *byte > 255) return argument_error(name(key), kBytesKind);
      values.push_back(static_cast<std::uint8_t>(*byte));
    }
    return values;
  }

  // A nested object; absent reads as an empty one.
  Result<JsonArgs> object(std::string_view key) const {
    if (!has(key)) return JsonArgs(empty_object(), name(key) + ".");
    const nlohmann::json& value = *find(key);
    if (!value.is_object()) return argument_error(name(key), "an object");
    return JsonArgs(value, name(key) + ".");
  }

  // The full name of `key` for messages ("options.text").
  std::string name(std::string_view key) const { return prefix_ + std::string(key); }

 private:
  JsonArgs(const nlohmann::json& object, std::string prefix)
      : object_(&object), prefix_(std::move(prefix)) {}

  static const nlohmann::json& empty_object() {
    static const nlohmann::json empty = nlohmann::json::object();
    return empty;
  }

  // A whole number that is not negative, however the JSON holds it.
  static std::optional<std::uint64_t> whole_number(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
      return static_cast<std::uint64_t>(value.get<std::int64_t>());
    }
    return std::nullopt;
  }

  const nlohmann::json* find(std::string_view key) const {
    auto it = object_->find(key);
    return it == object_->end() ? nullptr : &*it;
  }

  static constexpr std::string_view kResourceIdKind = "a resource id";

  static bool any_kind(const nlohmann::json&) { return true; }

  static std::string count_kind(std::uint64_t max) {
    return "a whole number from 0 to " + std::to_string(max);
  }

  // The value under `key` when it is present and `is_kind` holds for it.
  template <class IsKind>
  Result<const nlohmann::json*> required(std::string_view key, std::string_view expected,
                                         IsKind is_kind) const {
    const nlohmann::json* value = find(key);
    if (!value || value->is_null() || !is_kind(*value)) return argument_error(name(key), expected);
    return value;
  }

  Result<const nlohmann::json*> array(std::string_view key, std::string_view expected) const {
    return required(key, expected, [](const nlohmann::json& v) { return v.is_array(); });
  }

  std::string element_name(std::string_view key, std::size_t index) const {
    return name(key) + "[" + std::to_string(index) + "]";
  }

  static Result<std::uint64_t> count_of(const nlohmann::json& value, const std::string& full_name,
                                        std::uint64_t max) {
    const auto number = whole_number(value);
    if (!number || *number > max) return argument_error(full_name, count_kind(max));
    return *number;
  }

  static Result<ResourceId> resource_id_of(const nlohmann::json& value,
                                           const std::string& full_name) {
    const auto number = whole_number(value);
    if (!number || *number > std::numeric_limits<ResourceId>::max()) {
      return argument_error(full_name, kResourceIdKind);
    }
    return static_cast<ResourceId>(*number);
  }

  const nlohmann::json* object_;
  std::string prefix_;
};

}  // namespace platform
