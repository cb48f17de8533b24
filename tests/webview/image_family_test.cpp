// The image family: pixels round-trip through every way in, encoded files
// written by gdk-pixbuf decode to the pixels they were made from, and bad
// calls add no resource.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "commands/families.h"
#include "family_test_support.h"
#include "platform/gobject.h"
#include "webview_harness.h"

namespace {

using nlohmann::json;

// A 3 x 2 picture with distinct colours and alpha values in every pixel.
const std::vector<std::uint8_t> kPixels = {
    255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 255, 200, 100, 50, 255, 1, 2, 3, 4,
};

platform::GPtr<GdkPixbuf> pixbuf_of(const std::vector<std::uint8_t>& rgba, int width, int height,
                                    bool alpha) {
  auto pixbuf = platform::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height));
  const int channels = alpha ? 4 : 3;
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        pixels[y * stride + x * channels + c] = rgba[(y * width + x) * 4 + c];
      }
    }
  }
  return pixbuf;
}

std::vector<std::uint8_t> encoded(GdkPixbuf* pixbuf, const char* type) {
  gchar* buffer = nullptr;
  gsize size = 0;
  platform::GErrorOut error;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, error.out(), nullptr))
      << error.text();
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  g_free(buffer);
  return bytes;
}

std::vector<std::uint8_t> opaque(std::vector<std::uint8_t> rgba) {
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return rgba;
}

std::string temp_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const std::string path =
      std::string(g_get_tmp_dir()) + "/image-family-" + std::to_string(getpid()) + "-" + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

struct ImageFamily : ::testing::Test {
  std::unique_ptr<platform::App> app = support::make_app();
  platform::Window* main = support::open_window(*app, "main", platform::ExternalUrl{"about:blank"});
  support::FamilyCaller image{*app, main, "image", platform::handle_image_command};
};

TEST_F(ImageFamily, PixelsRoundTripFromEveryWayIn) {
  auto png = pixbuf_of(kPixels, 3, 2, true);
  auto rgb = pixbuf_of(kPixels, 3, 2, false);
  const std::string png_path = temp_file("pixels.png", encoded(png.get(), "png"));
  const std::string rgb_path = temp_file("pixels-rgb.png", encoded(rgb.get(), "png"));

  struct Case {
    const char* what;
    const char* command;
    json args;
    std::vector<std::uint8_t> expected;
  };
  const Case cases[] = {
      {"raw RGBA", "new", {{"rgba", kPixels}, {"width", 3}, {"height", 2}}, kPixels},
      {"PNG bytes", "from_bytes", {{"bytes", encoded(png.get(), "png")}}, kPixels},
      {"ICO bytes", "from_bytes", {{"bytes", encoded(png.get(), "ico")}}, kPixels},
      {"PNG file", "from_path", {{"path", png_path}}, kPixels},
      {"PNG file without alpha", "from_path", {{"path", rgb_path}}, opaque(kPixels)},
  };
  for (const Case& c : cases) {
    const json rid = image.ok(c.command, c.args);
    ASSERT_TRUE(rid.is_number()) << c.what;
    EXPECT_EQ(image.ok("size", {{"rid", rid}}), (json{{"width", 3}, {"height", 2}})) << c.what;
    EXPECT_EQ(image.ok("rgba", {{"rid", rid}}).get<std::vector<std::uint8_t>>(), c.expected)
        << c.what;
  }
  g_unlink(png_path.c_str());
  g_unlink(rgb_path.c_str());
}

TEST_F(ImageFamily, JpegDecodesToItsSizeAndRoughlyItsColour) {
  std::vector<std::uint8_t> grey(16 * 8 * 4);
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = i % 4 == 3 ? 255 : 90;
  auto picture = pixbuf_of(grey, 16, 8, false);
  const json rid = image.ok("from_bytes", {{"bytes", encoded(picture.get(), "jpeg")}});
  EXPECT_EQ(image.ok("size", {{"rid", rid}}), (json{{"width", 16}, {"height", 8}}));
  const auto rgba = image.ok("rgba", {{"rid", rid}}).get<std::vector<std::uint8_t>>();
  ASSERT_EQ(rgba.size(), grey.size());
  EXPECT_NEAR(rgba[0], 90, 4);
  EXPECT_EQ(rgba[3], 255);
}

TEST_F(ImageFamily, BadCallsAnswerWhatIsWrongAndAddNothing) {
  const json first = image.ok("new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});
  auto png = encoded(pixbuf_of(kPixels, 3, 2, true).get(), "png");
  const std::vector<std::uint8_t> truncated(png.begin(), png.begin() + 40);
  const std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
  const std::string directory = g_get_tmp_dir();
  auto menu = support::FamilyCaller(*app, main, "menu", platform::handle_menu_command);
  const json a_menu = menu.ok("new", {{"kind", "Menu"}}).at("rid");

  struct Bad {
    const char* command;
    json args;
    const char* error;
  };
  const Bad cases[] = {
      {"new",
       {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
       "an image of 1 x 1 pixels needs 1 x 4 bytes of RGBA, got 3"},
      {"new", {{"rgba", json::array()}, {"width", 0}, {"height", 0}}, "at least 1 x 1 pixels"},
      {"new", {{"rgba", {1, 2, 3, 256}}, {"width", 1}, {"height", 1}}, "must be an array of bytes"},
      {"new", {{"rgba", "AQIDBA=="}, {"width", 1}, {"height", 1}}, "argument `rgba` must be an array of bytes (whole numbers 0-255)"},
      {"new", {{"rgba", {1, 2, 3, 4}}, {"height", 1}}, "argument `width` must be a whole number from 0 to 4294967295"},
      {"new",
       {{"rgba", {1, 2, 3, 4}}, {"width", 4294967295u}, {"height", 4294967295u}},
       "needs 18446744065119617025 x 4 bytes"},
      {"from_bytes", {{"bytes", gif}}, "the bytes are not a PNG, ICO or JPEG image"},
      {"from_bytes", {{"bytes", json::array()}}, "the bytes are not a PNG, ICO or JPEG image"},
      {"from_bytes", {{"bytes", truncated}}, "the png image could not be decoded"},
      {"from_path",
       {{"path", "/nonexistent/picture.png"}},
       "cannot open `/nonexistent/picture.png`"},
      {"from_path", {{"path", directory}}, "is not a regular file"},
      {"from_path", {{"path", "/dev/zero"}}, "`/dev/zero` is not a regular file"},
      {"from_path", json::object(), "argument `path` must be a string"},
      {"rgba", {{"rid", 9999}}, "resource id 9999 does not exist"},
      {"rgba", {{"rid", a_menu}}, "is not an image"},
      {"size", {{"rid", "1"}}, "argument `rid` must be a resource id"},
      {"crop", {{"rid", first}}, "Command crop not found"},
  };
  for (const Bad& bad : cases) {
    auto result = image(bad.command, bad.args);
    ASSERT_FALSE(result) << bad.command << " " << bad.args.dump() << " succeeded";
    EXPECT_NE(result.error().text.find(bad.error), std::string::npos)
        << bad.command << ": " << result.error().text;
  }
  // Ids are handed out in order and never reused: no bad call took one.
  const json next = image.ok("new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});
  EXPECT_EQ(next.get<int>(), a_menu.get<int>() + 1);
  EXPECT_EQ(image.ok("rgba", {{"rid", first}}), json({1, 2, 3, 4}));
}

}  // namespace
