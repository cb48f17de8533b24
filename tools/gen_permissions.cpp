// Build-time generator of the permission tables.
//
//   gen_permissions OUTPUT.cpp core.list app.list event.list ...
//
// Each FAMILY.list names the commands of one command family (any order) and
// its default set (in its own order); core.list names the family default sets
// that the core default set includes. The tool forms one "allow-" and one
// "deny-" entry per command, expands the core default set into the granted
// command keys, checks everything against the [expected] counts of the files,
// and writes the result as compiled-in data. Any inconsistency fails the build.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct ListFile {
  std::string name;  // "core", "app", ...
  std::string path;
  std::vector<std::string> commands;
  std::vector<std::string> default_list;
  std::map<std::string, std::size_t> expected;
};

struct Entry {
  std::string permission_id;
  std::string command;
  bool allows;
};

struct Manifest {
  std::string key;
  std::vector<Entry> entries;  // map order
  std::vector<std::string> default_list;
};

[[noreturn]] void fail(const std::string& text) { throw std::runtime_error(text); }

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

bool is_command_name(std::string_view s) {
  if (s.empty() || s.front() == '_' || s.back() == '_') return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

std::string dashed(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

ListFile read_list(const std::string& path) {
  std::ifstream in(path);
  if (!in) fail(path + ": cannot be read");
  ListFile file;
  file.path = path;
  file.name = std::filesystem::path(path).stem().string();
  std::string section;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string where = path + ":" + std::to_string(number) + ": ";
    std::string text = trim(line);
    if (text.empty() || text.front() == '#') continue;
    if (text.front() == '[') {
      if (text != "[commands]" && text != "[default]" && text != "[expected]") {
        fail(where + "unknown section " + text);
      }
      section = text;
      continue;
    }
    if (section == "[commands]") {
      if (!is_command_name(text)) fail(where + "not a command name: " + text);
      file.commands.push_back(text);
    } else if (section == "[default]") {
      file.default_list.push_back(text);
    } else if (section == "[expected]") {
      std::istringstream fields(text);
      std::string what;
      std::size_t count = 0;
      if (!(fields >> what >> count) || !(fields >> std::ws).eof()) {
        fail(where + "expected `NAME COUNT`, got: " + text);
      }
      if (!file.expected.emplace(what, count).second) fail(where + "repeated expectation " + what);
    } else {
      fail(where + "line outside a section");
    }
  }
  return file;
}

void expect_count(const ListFile& file, const std::string& what, std::size_t actual) {
  auto it = file.expected.find(what);
  if (it == file.expected.end()) fail(file.path + ": no [expected] count for " + what);
  if (it->second != actual) {
    fail(file.path + ": " + what + " is " + std::to_string(actual) + ", expected " +
         std::to_string(it->second));
  }
}

// The family's manifest: allow entries ascending, then deny entries ascending.
Manifest family_manifest(const ListFile& family) {
  std::map<std::string, std::string> by_dashed;  // dashed name -> command
  for (const std::string& command : family.commands) {
    if (!by_dashed.emplace(dashed(command), command).second) {
      fail(family.path + ": command " + command + " is listed twice (or clashes once dashed)");
    }
  }
  Manifest manifest{"core:" + family.name, {}, family.default_list};
  for (const auto& [name, command] : by_dashed) manifest.entries.push_back({"allow-" + name, command, true});
  for (const auto& [name, command] : by_dashed) manifest.entries.push_back({"deny-" + name, command, false});

  std::set<std::string> seen;
  for (const std::string& id : family.default_list) {
    if (!seen.insert(id).second) fail(family.path + ": default entry " + id + " is listed twice");
    auto found = std::find_if(manifest.entries.begin(), manifest.entries.end(),
                              [&](const Entry& e) { return e.permission_id == id; });
    if (found == manifest.entries.end() || !found->allows) {
      fail(family.path + ": default entry " + id + " names no allow- entry of the family");
    }
  }
  expect_count(family, "commands", family.commands.size());
  return manifest;
}

// The command keys that the core default set reaches, ascending.
std::vector<std::string> expand(const ListFile& core, const std::vector<ListFile>& families,
                                const std::vector<Manifest>& manifests) {
  std::set<std::string> keys;
  std::set<std::string> included;
  for (const std::string& entry : core.default_list) {
    const std::string prefix = "core:";
    const std::string suffix = ":default";
    if (!entry.starts_with(prefix) || !entry.ends_with(suffix) ||
        entry.size() <= prefix.size() + suffix.size()) {
      fail(core.path + ": default entry " + entry + " names no family default set");
    }
    const std::string family =
        entry.substr(prefix.size(), entry.size() - prefix.size() - suffix.size());
    if (!included.insert(family).second) fail(core.path + ": default entry " + entry + " is listed twice");
    std::size_t index = 0;
    while (index < families.size() && families[index].name != family) ++index;
    if (index == families.size()) fail(core.path + ": default entry " + entry + " names no family");

    std::size_t granted = 0;
    for (const std::string& id : families[index].default_list) {
      for (const Entry& e : manifests[index + 1].entries) {
        if (e.permission_id != id) continue;
        keys.insert("plugin:" + family + "|" + e.command);
        ++granted;
      }
    }
    expect_count(families[index], "granted", granted);
  }
  for (const ListFile& family : families) {
    if (!included.contains(family.name)) {
      // A family outside the core set grants nothing, so nothing to check
      // but that its file doesn't claim otherwise.
      expect_count(family, "granted", 0);
    }
  }
  return {keys.begin(), keys.end()};
}

std::string cxx_literal(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string identifier_of(std::string_view key) {
  std::string out;
  for (char c : key) out += (c == ':' ? '_' : c);
  return out;
}

std::string render(const std::vector<Manifest>& manifests, const std::vector<std::string>& keys) {
  std::ostringstream out;
  out << "// Generated by tools/gen_permissions from desktop/config/permissions; do not edit.\n\n"
      << "#include \"permission_data.h\"\n\n"
      << "namespace quilm::permission_data {\nnamespace {\n\n";
  for (const Manifest& m : manifests) {
    const std::string id = identifier_of(m.key);
    if (!m.entries.empty()) {
      out << "constexpr Entry k_" << id << "_entries[] = {\n";
      for (const Entry& e : m.entries) {
        out << "    {" << cxx_literal(e.permission_id) << ", " << cxx_literal(e.command) << ", "
            << (e.allows ? "true" : "false") << "},\n";
      }
      out << "};\n";
    }
    out << "constexpr std::string_view k_" << id << "_default[] = {\n";
    for (const std::string& d : m.default_list) out << "    " << cxx_literal(d) << ",\n";
    out << "};\n\n";
  }
  out << "constexpr Manifest kManifests[] = {\n";
  for (const Manifest& m : manifests) {
    const std::string id = identifier_of(m.key);
    out << "    {" << cxx_literal(m.key) << ", "
        << (m.entries.empty() ? std::string("{}") : "k_" + id + "_entries") << ", k_" << id
        << "_default},\n";
  }
  out << "};\n\nconstexpr std::string_view kGrantKeys[] = {\n";
  for (const std::string& k : keys) out << "    " << cxx_literal(k) << ",\n";
  out << "};\n\n}  // namespace\n\n"
      << "std::span<const Manifest> manifests() { return kManifests; }\n"
      << "std::span<const std::string_view> grant_keys() { return kGrantKeys; }\n\n"
      << "}  // namespace quilm::permission_data\n";
  return out.str();
}

void generate(const std::string& output, const std::vector<std::string>& inputs) {
  std::optional<ListFile> core;
  std::vector<ListFile> families;
  for (const std::string& path : inputs) {
    ListFile file = read_list(path);
    if (file.name == "core") {
      if (core) fail(path + ": a second core list");
      if (!file.commands.empty()) fail(path + ": the core has no commands of its own");
      core = std::move(file);
    } else {
      if (!is_command_name(file.name)) fail(path + ": not a family name: " + file.name);
      families.push_back(std::move(file));
    }
  }
  if (!core) fail("no core.list among the inputs");
  std::sort(families.begin(), families.end(),
            [](const ListFile& a, const ListFile& b) { return a.name < b.name; });
  for (std::size_t i = 1; i < families.size(); ++i) {
    if (families[i].name == families[i - 1].name) fail("family " + families[i].name + " given twice");
  }

  std::vector<Manifest> manifests{{"core", {}, core->default_list}};
  std::size_t commands = 0;
  for (const ListFile& family : families) {
    manifests.push_back(family_manifest(family));
    commands += family.commands.size();
  }
  const std::vector<std::string> keys = expand(*core, families, manifests);
  expect_count(*core, "commands", commands);
  expect_count(*core, "entries", 2 * commands);
  expect_count(*core, "granted", keys.size());

  const std::string text = render(manifests, keys);
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) fail(output + ": cannot be written");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: gen_permissions OUTPUT.cpp LIST...\n";
    return 2;
  }
  try {
    generate(argv[1], std::vector<std::string>(argv + 2, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "gen_permissions: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
