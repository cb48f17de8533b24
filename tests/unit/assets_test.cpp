// The compiled-in asset table, the hashing under its lookup, and how the asset
// origin resolves a request path to a stored file.

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "asset_request.h"
#include "context.h"
#include "perfect_hash.h"
#include "platform/asset_table.h"
#include "siphash.h"

namespace {

using platform::CspHash;
using platform::EmbeddedAssetTable;

// The placeholder page exactly as it must be served.
constexpr std::string_view kPlaceholderPage =
    "<!doctype html>\n"
    "<!-- Embedded placeholder only \u2014 the QUILM window opens the local service URL directly. -->\n"
    "<meta charset=\"utf-8\">\n"
    "<title>QUILM</title>\n"
    "<body style=\"display:grid;place-items:center;height:100vh;margin:0;background:#10161b;"
    "color:#dbe6ee;font-family:system-ui\">\n"
    "  <p>QUILM is starting\u2026</p>\n"
    "</body>\n";

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::span<const std::uint8_t> span_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::vector<std::uint8_t> compress(std::span<const std::uint8_t> raw) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(raw.size()));
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                    raw.size(), raw.data(), &size, out.data()));
  out.resize(size);
  return out;
}

// Entries placed by the same layout code the build-time generator uses.
template <class Entry>
struct PlacedMap {
  std::vector<platform::Displacement> displacements;
  std::vector<Entry> entries;
  std::uint64_t hash_key = 0;

  explicit PlacedMap(const std::vector<std::string>& keys, auto make_entry) {
    auto layout = platform::layout_perfect_hash(keys);
    EXPECT_TRUE(layout);
    if (!layout) return;
    hash_key = layout->hash_key;
    displacements = layout->displacements;
    for (std::size_t index : layout->key_at_position) entries.push_back(make_entry(index));
  }
  platform::PerfectHashMap<Entry> map() const { return {hash_key, displacements, entries}; }
};

// A table over files and hashes the test chooses. Refers to its own members,
// so it stays where it was made.
class BuiltTable {
 public:
  struct File {
    std::string key;
    std::vector<std::uint8_t> stored;
  };
  struct Page {
    std::string key;
    std::vector<CspHash> hashes;
  };

  BuiltTable(std::vector<File> files, std::vector<CspHash> global = {}, std::vector<Page> pages = {})
      : files_(std::move(files)),
        global_(std::move(global)),
        pages_(std::move(pages)),
        placed_files_(keys_of(files_),
                      [&](std::size_t i) {
                        return platform::StoredFile{files_[i].key, files_[i].stored};
                      }),
        placed_pages_(keys_of(pages_),
                      [&](std::size_t i) {
                        return platform::PageCspHashes{pages_[i].key, pages_[i].hashes};
                      }),
        table_(placed_files_.map(), global_, placed_pages_.map()) {}
  BuiltTable(const BuiltTable&) = delete;
  BuiltTable& operator=(const BuiltTable&) = delete;

  // A file stored as its compressed text.
  static File compressed(std::string key, std::string_view text) {
    return {std::move(key), compress(span_of(text))};
  }

  const EmbeddedAssetTable& table() const { return table_; }

 private:
  template <class T>
  static std::vector<std::string> keys_of(const std::vector<T>& items) {
    std::vector<std::string> keys;
    for (const T& item : items) keys.push_back(item.key);
    return keys;
  }

  std::vector<File> files_;
  std::vector<CspHash> global_;
  std::vector<Page> pages_;
  PlacedMap<platform::StoredFile> placed_files_;
  PlacedMap<platform::PageCspHashes> placed_pages_;
  EmbeddedAssetTable table_;
};

// ---------------------------------------------------------------------------
// The compiled-in table.

TEST(EmbeddedAssets, PlaceholderPageIsTheSpecifiedText) {
  EXPECT_EQ(kPlaceholderPage.size(), 316u);
  EXPECT_EQ(std::count(kPlaceholderPage.begin(), kPlaceholderPage.end(), '\n'), 7);
}

TEST(EmbeddedAssets, LookupsByKey) {
  const EmbeddedAssetTable table = quilm::embedded_assets();
  struct Case {
    std::string_view key;
    bool found;
  };
  for (const Case& c : {
           Case{"/index.html", true},
           Case{"index.html", false},    // the slash is the caller's to add
           Case{"/index.htmx", false},   // same length, different bytes
           Case{"/Index.html", false},   // same length, case differs
           Case{"/index.html/", false},  // the key with more after it
           Case{"/index.htm", false},
           Case{"/", false},
           Case{"", false},
       }) {
    SCOPED_TRACE(c.key);
    auto file = table.get_file(c.key);
    ASSERT_EQ(file.has_value(), c.found);
    if (c.found) {
      EXPECT_EQ(*file, bytes_of(kPlaceholderPage));
    }
  }
}

TEST(EmbeddedAssets, EveryCallDecodesIntoAFreshBuffer) {
  const EmbeddedAssetTable table = quilm::embedded_assets();
  auto first = table.get_file("/index.html");
  auto second = table.get_file("/index.html");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->size(), 316u);
  EXPECT_EQ(*first, *second);
  EXPECT_NE(first->data(), second->data());
}

TEST(EmbeddedAssets, ListsTheOneStoredFileCompressed) {
  const EmbeddedAssetTable table = quilm::embedded_assets();
  auto files = table.list_files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].key, "/index.html");
  // The stored bytes are a Brotli stream of the page, smaller than the page.
  EXPECT_LT(files[0].bytes.size(), kPlaceholderPage.size());
  std::vector<std::uint8_t> decoded(1024);
  std::size_t decoded_size = decoded.size();
  ASSERT_EQ(BrotliDecoderDecompress(files[0].bytes.size(), files[0].bytes.data(), &decoded_size,
                                    decoded.data()),
            BROTLI_DECODER_RESULT_SUCCESS);
  decoded.resize(decoded_size);
  EXPECT_EQ(decoded, bytes_of(kPlaceholderPage));
}

TEST(EmbeddedAssets, HoldsNoContentSecurityHashes) {
  const EmbeddedAssetTable table = quilm::embedded_assets();
  for (std::string_view page : {"/index.html", "index.html", "/", "", "/other.html"}) {
    EXPECT_TRUE(table.csp_hashes_for(page).empty()) << page;
  }
}

// ---------------------------------------------------------------------------
// Decoding.

TEST(EmbeddedAssets, StoredBytesThatDoNotDecodeAnswerNothing) {
  const auto good = compress(span_of(kPlaceholderPage));
  auto truncated = good;
  truncated.resize(good.size() / 2);
  auto trailing = good;
  trailing.push_back(0x00);
  struct Case {
    std::string_view name;
    std::vector<std::uint8_t> stored;
  };
  for (const Case& c : {
           Case{"garbage", {0xff, 0xff, 0xff, 0xff, 0x12, 0x34}},
           Case{"empty", {}},
           Case{"truncated stream", truncated},
           Case{"bytes after the stream", trailing},
       }) {
    SCOPED_TRACE(c.name);
    BuiltTable built({{"/index.html", c.stored}});
    EXPECT_FALSE(built.table().get_file("/index.html"));
    ASSERT_EQ(built.table().list_files().size(), 1u);  // the entry is there; it just doesn't decode
  }
}

TEST(EmbeddedAssets, DecodesFilesLargerThanTheDecodeBuffers) {
  // Random bytes barely compress, so both the stored and the decoded form span
  // many 4096-byte buffers.
  std::mt19937 random(7);
  std::string big(50'000, '\0');
  for (char& c : big) c = static_cast<char>(random());
  BuiltTable built({BuiltTable::compressed("/big.bin", big)});
  ASSERT_GT(built.table().list_files()[0].bytes.size(), 3 * 4096u);
  auto file = built.table().get_file("/big.bin");
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, bytes_of(big));
}

// ---------------------------------------------------------------------------
// The perfect-hash maps.

TEST(PerfectHashMap, EveryKeyLandsOnItsOwnEntry) {
  std::vector<std::string> keys;
  for (int i = 0; i < 300; ++i) keys.push_back("/assets/chunk-" + std::to_string(i) + ".js");
  struct Entry {
    std::string_view key;
    std::size_t index;
  };
  PlacedMap<Entry> placed(keys, [&](std::size_t i) { return Entry{keys[i], i}; });
  const auto map = placed.map();
  ASSERT_EQ(map.entries.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const Entry* found = map.find(keys[i]);
    ASSERT_NE(found, nullptr) << keys[i];
    EXPECT_EQ(found->index, i);
    EXPECT_EQ(map.find(keys[i] + "x"), nullptr);
    std::string same_length = keys[i];
    same_length.back() = 'X';
    EXPECT_EQ(map.find(same_length), nullptr);
  }
}

TEST(PerfectHashMap, EmptyAndRepeatedKeySets) {
  auto empty = platform::layout_perfect_hash({});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->displacements.empty());
  platform::PerfectHashMap<platform::StoredFile> none{empty->hash_key, {}, {}};
  EXPECT_EQ(none.find("/index.html"), nullptr);

  const std::vector<std::string> repeated{"/a", "/b", "/a"};
  EXPECT_FALSE(platform::layout_perfect_hash(repeated));
}

TEST(EmbeddedAssets, CspHashesComeGlobalFirstThenThePage) {
  const CspHash global{CspHash::Kind::script, "'sha256-global'"};
  const CspHash page_style{CspHash::Kind::style, "'sha256-style'"};
  const CspHash page_script{CspHash::Kind::script, "'sha256-script'"};
  BuiltTable built({BuiltTable::compressed("/index.html", "<p>hi</p>")}, {global},
                   {{"/index.html", {page_style, page_script}}, {"/other.html", {page_script}}});
  EXPECT_EQ(built.table().csp_hashes_for("/index.html"),
            (std::vector<CspHash>{global, page_style, page_script}));
  EXPECT_EQ(built.table().csp_hashes_for("/nowhere.html"), (std::vector<CspHash>{global}));
}

// ---------------------------------------------------------------------------
// SipHash.

std::array<std::uint8_t, 16> output_bytes(platform::Hash128 hash) {
  std::array<std::uint8_t, 16> out{};
  for (int i = 0; i < 8; ++i) {
    out[i] = static_cast<std::uint8_t>(hash.low >> (8 * i));
    out[8 + i] = static_cast<std::uint8_t>(hash.high >> (8 * i));
  }
  return out;
}

std::string hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::uint8_t b : bytes) {
    constexpr char kDigits[] = "0123456789abcdef";
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// The reference vectors: key 00 01 .. 0f, message of length i = 00 01 .. (i-1).
constexpr std::array<std::string_view, 64> kSipHash24Vectors{
    "a3817f04ba25a8e66df67214c7550293",
    "da87c1d86b99af44347659119b22fc45",
    "8177228da4a45dc7fca38bdef60affe4",
    "9c70b60c5267a94e5f33b6b02985ed51",
    "f88164c12d9c8faf7d0f6e7c7bcd5579",
    "1368875980776f8854527a07690e9627",
    "14eeca338b208613485ea0308fd7a15e",
    "a1f1ebbed8dbc153c0b84aa61ff08239",
    "3b62a9ba6258f5610f83e264f31497b4",
    "264499060ad9baabc47f8b02bb6d71ed",
    "00110dc378146956c95447d3f3d0fbba",
    "0151c568386b6677a2b4dc6f81e5dc18",
    "d626b266905ef35882634df68532c125",
    "9869e247e9c08b10d029934fc4b952f7",
    "31fcefac66d7de9c7ec7485fe4494902",
    "5493e99933b0a8117e08ec0f97cfc3d9",
    "6ee2a4ca67b054bbfd3315bf85230577",
    "473d06e8738db89854c066c47ae47740",
    "a426e5e423bf4885294da481feaef723",
    "78017731cf65fab074d5208952512eb1",
    "9e25fc833f2290733e9344a5e83839eb",
    "568e495abe525a218a2214cd3e071d12",
    "4a29b54552d16b9a469c10528eff0aae",
    "c9d184ddd5a9f5e0cf8ce29a9abf691c",
    "2db479ae78bd50d8882a8a178a6132ad",
    "8ece5f042d5e447b5051b9eacb8d8f6f",
    "9c0b53b4b3c307e87eaee08678141f66",
    "abf248af69a6eae4bfd3eb2f129eeb94",
    "0664da1668574b88b935f3027358aef4",
    "aa4b9dc4bf337de90cd4fd3c467c6ab7",
    "ea5c7f471faf6bde2b1ad7d4686d2287",
    "2939b0183223fafc1723de4f52c43d35",
    "7c3956ca5eeafc3e363e9d556546eb68",
    "77c6077146f01c32b6b69d5f4ea9ffcf",
    "37a6986cb8847edf0925f0f1309b54de",
    "a705f0e69da9a8f907241a2e923c8cc8",
    "3dc47d1f29c448461e9e76ed904f6711",
    "0d62bf01e6fc0e1a0d3c4751c5d3692b",
    "8c03468bca7c669ee4fd5e084bbee7b5",
    "528a5bb93baf2c9c4473cce5d0d22bd9",
    "df6a301e95c95dad97ae0cc8c6913bd8",
    "801189902c857f39e73591285e70b6db",
    "e617346ac9c231bb3650ae34ccca0c5b",
    "27d93437efb721aa401821dcec5adf89",
    "89237d9ded9c5e78d8b1c9b166cc7342",
    "4a6d8091bf5e7d651189fa94a250b14c",
    "0e33f96055e7ae893ffc0e3dcf492902",
    "e61c432b720b19d18ec8d84bdc63151b",
    "f7e5aef549f782cf379055a608269b16",
    "438d030fd0b7a54fa837f2ad201a6403",
    "a590d3ee4fbf04e3247e0d27f286423f",
    "5fe2c1a172fe93c4b15cd37caef9f538",
    "2c97325cbd06b36eb2133dd08b3a017c",
    "92c814227a6bca949ff0659f002ad39e",
    "dce850110bd8328cfbd50841d6911d87",
    "67f14984c7da791248e32bb5922583da",
    "1938f2cf72d54ee97e94166fa91d2a36",
    "74481e9646ed49fe0f6224301604698e",
    "57fca5de98a9d6d8006438d0583d8a1d",
    "9fecde1cefdc1cbed4763674d9575359",
    "e3040c00eb28f15366ca73cbd872e740",
    "7697009a6a831dfecca91c5993670f7a",
    "5853542321f567a005d547a4f04759bd",
    "5150d1772f50834a503e069a973fbd7c",
};

// The same messages and key under one compression and three finalisation rounds.
constexpr std::array<std::string_view, 64> kSipHash13Vectors{
    "e77ebcb22788a5befd62db6add303001",
    "fc6f370460d3eda85e0573cc2b2ff063",
    "75787f090569839b855bc9548c6aea95",
    "6bc5ccfa1edcf79f4823187712ebd743",
    "0c784e71ac2b285a9f8e92e78fbf2c25",
    "f328db89345b620c795229a42695843e",
    "dcd03d29f743e7100951b0e83985a6f8",
    "1084b923f2aae0c3a62f2ec80848ab77",
    "aa12fee1d5e3dab4724f16ab35f9c799",
    "81ddb8042cf33994f4720e0094137c42",
    "4faa541d5d498e89ba0ea4c387b22fb4",
    "723b9af3554491dbb1d6633dfc6e0c4e",
    "e53f92859e4819a8dc0695739fea8c65",
    "b2f858c7c9ea801d53d603596d657844",
    "87e76268dbc9227226b0ca665f64e378",
    "c17e5505b2bd526c2921cdec1e7e0109",
    "d0a8d95715518eebb513b0f83d9e1793",
    "234126f93fbb668d975112e8febdf7ec",
    "ef42f03db78f704d023c449f16b7092b",
    "abf76238c20af161b2314b4d5526bce9",
    "3c2c2f11bb90cf0be335ca9b2e91e9b7",
    "2a7a680f22a02a92f45149d20fece0ef",
    "c9a8d130231dd43e42e6456957f83779",
    "1d127b84405ceab99fd8775a9be6c559",
    "9e4bf837bcfd92cace09d2061a84d04a",
    "39031a965d73b4af5a274d18f973b1d2",
    "7f4d0a1209d67e4ed06f7538e1cfad64",
    "e61ee240fbdcce38969f4cd24927dd93",
    "4c3ba2b37b0fdd8cfa5e95c189b29414",
    "e06fd4ca066fecdd54068a5ad8896f86",
    "5ca84c34139c6580a88af24990720706",
    "42ea961c5b3c858b17c3e550dfa79010",
    "406c44dee67857b2943160f30c7417d3",
    "c5f57bae1320fcf4b4e868e71d56c66b",
    "04bf737a5b676be7c3de05017df4bff9",
    "5163c9c03f1907ea1044ed5c30727b4f",
    "37a110f002718edad24b3f9ee453f140",
    "b9877e381aedd3da08c33e75ff23ac10",
    "7c5004005ec5da4c5ac9440e5c723193",
    "81b8243783dbc646ca9d0cd82abdb46c",
    "505720543eb9b413d50b3cfad9eef938",
    "945f594de72411e4d335be874456d8f3",
    "37923b3e371777b21170bf9d7e62f602",
    "3ad4e7c85764964611eb0a6c4d62de56",
    "cd91396c44af4f5185578d9dd9803f0a",
    "fe28158e727b868f3903c9acda64a258",
    "40cc10b8288ce5f0bc3ac0b68a0eebc8",
    "6f1490f540699a3cd4974420ecc92737",
    "d505f1b75e1a84a603c43583b2ed0308",
    "491573cfd72bb4682b7ca5880e1c8d6f",
    "3ed69cfe45ab403f2fd2ad959ba27666",
    "8be839ef1b20b57c83ba7eb6a8c22b6a",
    "1409186ab42231fedee18162cf1cb4ca",
    "2bf3ccc24ab672cf151fb8d2f3f3069b",
    "b9b93a2882d6025cdb8c56fa13f7537b",
    "d97cca3694fb206db8bd1f3650c33322",
    "94ec2e19a40be41af3940d6b30c49384",
    "4b41603f209a045be140a341a3dffe10",
    "23fbcb309f1cf094890755ab1b426569",
    "e7d9b65690918a2b232f2f5c12c8300e",
    "ade83cf7e7f3847b36fa4b54b00dce61",
    "0610c5f2ee571c8ac80cbfe538bdf1c7",
    "271d5d00fbdb5d155d9dcea97cb40218",
    "4c5800e34efe426f079f6b0aa75260ad",
};

// The key 00 01 .. 0f as the two little-endian halves.
constexpr std::uint64_t kVectorK0 = 0x0706050403020100ULL;
constexpr std::uint64_t kVectorK1 = 0x0f0e0d0c0b0a0908ULL;

TEST(SipHash, ReferenceVectors) {
  std::vector<std::uint8_t> message;
  for (std::size_t length = 0; length < 64; ++length) {
    SCOPED_TRACE(length);
    EXPECT_EQ(hex(output_bytes(platform::siphash24_128(kVectorK0, kVectorK1, message))),
              kSipHash24Vectors[length]);
    EXPECT_EQ(hex(output_bytes(platform::siphash13_128(kVectorK0, kVectorK1, message))),
              kSipHash13Vectors[length]);
    message.push_back(static_cast<std::uint8_t>(length));
  }
}

TEST(SipHash, AgreesWithAnIndependentImplementation) {
  ASSERT_GE(sodium_init(), 0);
  std::mt19937_64 random(42);
  std::vector<std::uint8_t> message;
  for (int round = 0; round < 2000; ++round) {
    std::array<std::uint8_t, 16> key;
    for (auto& b : key) b = static_cast<std::uint8_t>(random());
    message.resize(random() % 200);
    for (auto& b : message) b = static_cast<std::uint8_t>(random());

    std::array<std::uint8_t, 16> expected;
    crypto_shorthash_siphashx24(expected.data(), message.data(), message.size(), key.data());
    std::uint64_t k0 = 0, k1 = 0;
    for (int i = 7; i >= 0; --i) {
      k0 = (k0 << 8) | key[i];
      k1 = (k1 << 8) | key[8 + i];
    }
    ASSERT_EQ(output_bytes(platform::siphash24_128(k0, k1, message)), expected)
        << "key " << hex(key) << " message " << hex(message);
  }
}

TEST(SipHash, LookupNumbersAreCutFromTheOutputAsSpecified) {
  // SipHash-1-3-128 of "/index.html" under the key halves (0, 0x0123456789abcdef)
  // is 6f64ce39 a2ec0b1f b664c9dd d8a7d150 (output bytes): f1 is bytes 0..3, g
  // bytes 4..7 and f2 bytes 8..11, each read little-endian.
  const auto parts = platform::hash_parts(0x0123456789abcdefULL, "/index.html");
  EXPECT_EQ(parts.f1, 0x39ce646fu);
  EXPECT_EQ(parts.g, 0x1f0beca2u);
  EXPECT_EQ(parts.f2, 0xddc964b6u);
}

TEST(SipHash, DisplacementWrapsInThirtyTwoBits) {
  const platform::HashParts parts{.g = 0, .f1 = 0xffffffffu, .f2 = 0xfffffff0u};
  // 3 * 0xffffffff + 0x20 + 0xfffffff0 wraps to 0x0d; mod 7 is 6.
  EXPECT_EQ(platform::displaced_position(parts, {3, 0x20}, 7), 6u);
}

// ---------------------------------------------------------------------------
// Serving the asset origin.

TEST(AssetRequest, PathsToKeys) {
  struct Case {
    std::string_view request_path;
    std::string_view key;
  };
  for (const Case& c : {
           Case{"", "/index.html"},
           Case{"/", "/index.html"},
           Case{"//", "/index.html"},
           Case{"/index.html", "/index.html"},
           Case{"index.html", "/index.html"},
           Case{"/a/b/c/", "/a/b/c"},
           Case{"/a/b/c//", "/a/b/c/"},  // only one trailing slash goes
           Case{"/%69ndex%2Ehtml", "/index.html"},
           Case{"%2Findex.html", "/index.html"},  // the leading slash goes after decoding
           Case{"/a%2Fb", "/a/b"},
           Case{"/caf%C3%A9", "/caf\u00e9"},
           Case{"/%FF", "/\ufffd"},
           Case{"/%E2%82x", "/\ufffdx"},            // a cut-off sequence is one replacement
           Case{"/%C0%AF", "/\ufffd\ufffd"},        // overlong forms are not UTF-8
           Case{"/%ED%A0%80", "/\ufffd\ufffd\ufffd"},  // nor are surrogates
           Case{"/%F4%90%80%80", "/\ufffd\ufffd\ufffd\ufffd"},  // nor code points past U+10FFFF
           Case{"/%e2%80%94", "/\u2014"},
           Case{"/100%", "/100%"},
           Case{"/%zz%4", "/%zz%4"},
           Case{"/../../etc/passwd", "/../../etc/passwd"},
           Case{"/..%2F..%2Fetc%2Fpasswd", "/../../etc/passwd"},
       }) {
    EXPECT_EQ(platform::asset_key_for(c.request_path), c.key) << c.request_path;
  }
}

TEST(AssetRequest, ContentTypesFromTheExtension) {
  struct Case {
    std::string_view key;
    std::string_view type;
  };
  for (const Case& c : {
           Case{"/index.html", "text/html"},
           Case{"/INDEX.HTML", "text/html"},
           Case{"/app.js", "text/javascript"},
           Case{"/style.css", "text/css"},
           Case{"/logo.svg", "image/svg+xml"},
           Case{"/fonts/ui.woff2", "font/woff2"},
           Case{"/README", "application/octet-stream"},
           Case{"/v1.2/README", "application/octet-stream"},
           Case{"/archive.unknown", "application/octet-stream"},
       }) {
    EXPECT_EQ(platform::content_type_for(c.key), c.type) << c.key;
  }
}

TEST(AssetRequest, EveryPathOfThePlaceholderTableGetsThePage) {
  const EmbeddedAssetTable table = quilm::embedded_assets();
  for (std::string_view path : {"/", "", "/index.html", "index.html", "/missing", "/a/b/c/",
                                "/%69ndex.html", "/%FF", "/../../etc/passwd", "/etc/passwd",
                                "/index.html/", "/index"}) {
    SCOPED_TRACE(path);
    auto answer = platform::answer_asset_request(table, std::nullopt, path);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.content_type, "text/html");
    EXPECT_EQ(answer.body, bytes_of(kPlaceholderPage));
    EXPECT_FALSE(answer.content_security_policy);
  }
}

TEST(AssetRequest, CandidatesInOrder) {
  BuiltTable built({
      BuiltTable::compressed("/index.html", "root"),
      BuiltTable::compressed("/docs.html", "docs page"),
      BuiltTable::compressed("/docs/index.html", "docs directory"),
      BuiltTable::compressed("/guide/index.html", "guide directory"),
      BuiltTable::compressed("/app.js", "script"),
  });
  struct Case {
    std::string_view request_path;
    std::string_view body;
    std::string_view type;
  };
  for (const Case& c : {
           Case{"/docs", "docs page", "text/html"},  // key + ".html" before key + "/index.html"
           Case{"/docs/", "docs page", "text/html"},
           Case{"/docs/index.html", "docs directory", "text/html"},
           Case{"/guide", "guide directory", "text/html"},
           Case{"/app.js", "script", "text/javascript"},
           Case{"/app", "root", "text/html"},
           Case{"/nothing/here", "root", "text/html"},
       }) {
    SCOPED_TRACE(c.request_path);
    auto answer = platform::answer_asset_request(built.table(), std::nullopt, c.request_path);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, bytes_of(c.body));
    EXPECT_EQ(answer.content_type, c.type);
  }
}

TEST(AssetRequest, NothingFoundIsAServerError) {
  const EmbeddedAssetTable empty;
  BuiltTable without_index({BuiltTable::compressed("/app.js", "script")});
  for (const EmbeddedAssetTable* table : {&empty, &without_index.table()}) {
    auto answer = platform::answer_asset_request(*table, std::nullopt, "/index.html");
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.content_type, "text/plain");
    EXPECT_TRUE(answer.body.empty());
  }
}

TEST(AssetRequest, AConfiguredPolicyGoesOnPagesWithTheirHashes) {
  const CspHash script{CspHash::Kind::script, "'sha256-s'"};
  const CspHash style{CspHash::Kind::style, "'sha256-t'"};
  BuiltTable built({BuiltTable::compressed("/index.html", "<p>"),
                    BuiltTable::compressed("/app.js", "x")},
                   {script}, {{"/index.html", {style}}});
  auto page = platform::answer_asset_request(built.table(), "default-src 'self'; script-src 'self'",
                                             "/");
  EXPECT_EQ(page.content_security_policy,
            "default-src 'self'; script-src 'self' 'sha256-s'; style-src 'self' 'sha256-t'");
  auto script_file = platform::answer_asset_request(built.table(), "default-src 'self'", "/app.js");
  EXPECT_FALSE(script_file.content_security_policy);
}

}  // namespace
