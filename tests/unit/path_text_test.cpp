// POSIX path arithmetic: the table covers the shapes that trip hand-written
// path code (empty, root, doubled and trailing slashes, climbing above the
// start, dot files, double extensions).

#include "path_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

namespace pt = platform::path_text;

// One input path with the answer each of the five queries should give for it; the C strings are
// compared against the returned values by EXPECT_EQ, so a null field would not be a valid row.
struct TextCase {
  const char* path;
  const char* normalized;
  const char* dirname;
  const char* basename;
  const char* extname;
  bool absolute;
};

// The rows pin the rules the queries keep: normalize lets a relative path climb above its start
// ("a/../.." gives "..") but clamps an absolute one at the root ("/.." gives "/"), and keeps a
// trailing slash, while dirname and basename work on the text as written. For example "//a//b/"
// normalizes to "/a/b/", yet its dirname is "//a" and its basename drops the trailing slash to
// give "b".
TEST(PathText, OnePathManyQuestions) {
  const TextCase cases[] = {
      // path             normalize      dirname     basename     extname  absolute
      {"", ".", ".", "", "", false},
      {"/", "/", "/", "/", "", true},
      {"///", "/", "/", "/", "", true},
      {"//a//b/", "/a/b/", "//a", "b", "", true},
      {"a/../..", "..", "a/..", "..", "", false},
      {"a/../../", "../", "a/..", "..", "", false},
      {"/..", "/", "/", "..", "", true},
      {"/a/b/../../..", "/", "/a/b/../..", "..", "", true},
      {"a/..", ".", "a", "..", "", false},
      {"./", "./", ".", ".", "", false},
      {"a/./b/.", "a/b", "a/./b", ".", "", false},
      {"dir/sub/", "dir/sub/", "dir", "sub", "", false},
      {".hidden", ".hidden", ".", ".hidden", "", false},
      {"/home/u/.bashrc", "/home/u/.bashrc", "/home/u", ".bashrc", "", true},
      {"file.tar.gz", "file.tar.gz", ".", "file.tar.gz", ".gz", false},
      {"/x/archive.tar.gz/", "/x/archive.tar.gz/", "/x", "archive.tar.gz", ".gz", true},
      {"a.", "a.", ".", "a.", ".", false},
      {"..a", "..a", ".", "..a", ".a", false},
      {"...", "...", ".", "...", ".", false},
  };
  for (const TextCase& c : cases) {
    // Tags every failure in this iteration with the path, since five checks share one row and the
    // message alone would not say which row broke.
    SCOPED_TRACE(std::string("path \"") + c.path + "\"");
    EXPECT_EQ(pt::normalize(c.path), c.normalized);
    EXPECT_EQ(pt::dirname(c.path), c.dirname);
    EXPECT_EQ(pt::basename(c.path), c.basename);
    EXPECT_EQ(pt::extname(c.path), c.extname);
    EXPECT_EQ(pt::is_absolute(c.path), c.absolute);
  }
}

// Idempotence: whatever normalize returns must come back unchanged when normalized again,
// including results that keep a trailing slash or start with "..".
TEST(PathText, NormalizingTwiceChangesNothing) {
  for (const char* path : {"", "/", "//a//b/", "a/../..", "./x/../", "../../a/./b//", "/../a"}) {
    const std::string once = pt::normalize(path);
    EXPECT_EQ(pt::normalize(once), once) << path;
  }
}

// The suffix is removed only when it is the whole tail of the basename and something is left:
// ".tar" is not at the end so nothing changes, ".hidden" would leave nothing so it stays, and the
// trailing slash of "/dir/file.txt/" goes first, so ".txt" then matches and "file" remains.
TEST(PathText, BasenameDropsASuffixOnlyWhenSomethingIsLeft) {
  struct Case {
    const char* path;
    const char* suffix;
    const char* expected;
  };
  const Case cases[] = {
      {"file.tar.gz", ".gz", "file.tar"},
      {"file.tar.gz", ".tar", "file.tar.gz"},
      {"/dir/file.txt/", ".txt", "file"},
      {".hidden", ".hidden", ".hidden"},
      {"/", "/", "/"},
      {"", ".x", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pt::basename(c.path, c.suffix), c.expected) << c.path << " " << c.suffix;
  }
}

// join treats its parts as text and then normalizes, so an empty list gives "." and an absolute
// part later on does not restart the path. resolve starts from the given directory, skips empty
// parts, lets the rightmost absolute part restart, drops the trailing slash and clamps at "/":
// {"x", "/y", ".."} goes "/y" and then "/".
TEST(PathText, JoinAndResolve) {
  using Parts = std::vector<std::string>;
  struct JoinCase {
    Parts parts;
    const char* expected;
  };
  const JoinCase joins[] = {
      {{}, "."},
      {{"", ""}, "."},
      {{"/a", "b", "../c"}, "/a/c"},
      {{"a", "/b"}, "a/b"},  // joining is text: a later absolute part does not restart
      {{"a/", "/b/"}, "a/b/"},
      {{"a", "..", ".."}, ".."},
  };
  for (const JoinCase& c : joins) EXPECT_EQ(pt::join(c.parts), c.expected);

  struct ResolveCase {
    Parts parts;
    const char* expected;
  };
  const ResolveCase resolves[] = {
      {{}, "/work/dir"},
      {{""}, "/work/dir"},
      {{"x/y/"}, "/work/dir/x/y"},
      {{"/a", "b", "/c", "d"}, "/c/d"},  // the rightmost absolute part restarts
      {{"../../../.."}, "/"},
      {{"/tmp/file/"}, "/tmp/file"},
      {{"a", "", "b"}, "/work/dir/a/b"},
      {{"a", "/b", "", "c/"}, "/b/c"},
      {{"/a", "/"}, "/"},
      {{"x", "/y", "..", ""}, "/"},
  };
  for (const ResolveCase& c : resolves) EXPECT_EQ(pt::resolve(c.parts, "/work/dir"), c.expected);
}

// Many parts must cost about what joining them does: a step that copies the
// text built so far for every part takes seconds here.
TEST(PathText, ResolvingManyPartsTakesLinearTime) {
  // Each "a" adds "/a" to the base, so the result has 9 + 2 * 400000 = 800009 characters; copying
  // the text built so far for each part would move on the order of 400000 squared over 2 bytes.
  constexpr std::size_t kParts = 400'000;
  const std::vector<std::string> parts(kParts, "a");
  const auto start = std::chrono::steady_clock::now();
  const std::string resolved = pt::resolve(parts, "/work/dir");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(2));
  // ASSERT, so the prefix and suffix checks are not run on a result of the wrong length.
  ASSERT_EQ(resolved.size(), std::string("/work/dir").size() + 2 * kParts);
  EXPECT_TRUE(resolved.starts_with("/work/dir/a/a/"));
  EXPECT_TRUE(resolved.ends_with("/a/a"));
}

}  // namespace
