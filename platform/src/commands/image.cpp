// The image family: RGBA images that pages create from raw pixels, encoded
// bytes or a file, and read back.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "families.h"
#include "family_dispatch.h"
#include "image_resource.h"
#include "image_structure.h"
#include "platform/app.h"
#include "platform/fatal.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

// Larger files are refused rather than read into memory whole.
constexpr off_t kMaxImageFileBytes = 64 * 1024 * 1024;
// Images are made on the main loop. Decoding and converting 2048 x 2048
// pixels (16 MiB of RGBA) takes a fifth of a second on a loaded desktop,
// 4096 x 4096 a few seconds. Larger images are refused from their header,
// before any pixel is decoded.
constexpr std::uint32_t kMaxImageSide = 2048;
constexpr std::uint64_t kMaxImagePixels = std::uint64_t{kMaxImageSide} * kMaxImageSide;

// A progressive JPEG's decoder renders the whole picture once per scan, at
// 2048 x 2048 pixels ~10 ms for grey and ~30 ms for CMYK: 32 scans of CMYK
// take about a second. Encoders write 6 (grey) to 18 (CMYK) scans.
constexpr std::size_t kMaxJpegScans = 32;
// The PNG decoder inflates each compressed text chunk, up to 8 MB (~14 ms) of
// it, and the header check does once more. Encoders write a few, for metadata.
constexpr std::size_t kMaxPngCompressedTexts = 16;

// How much of an image's bytes the header check hands its loader at a time.
constexpr std::size_t kHeaderPieceBytes = 1024;

Result<void> check_pixel_count(std::uint64_t width, std::uint64_t height) {
  // Neither side exceeds 2^32, so the product cannot wrap.
  if (width * height <= kMaxImagePixels) return {};
  return fail("an image of " + std::to_string(width) + " x " + std::to_string(height) +
              " pixels is larger than the limit of " + std::to_string(kMaxImagePixels) +
              " pixels (" + std::to_string(kMaxImageSide) + " x " + std::to_string(kMaxImageSide) +
              ")");
}

Result<void> check_decoded_size(int width, int height) {
  return check_pixel_count(static_cast<std::uint64_t>(std::max(width, 0)),
                           static_cast<std::uint64_t>(std::max(height, 0)));
}

// Decoding work beyond the pixel count, bounded from the bytes' structure.
Result<void> check_decoding_work(std::string_view type, std::span<const std::uint8_t> bytes) {
  if (type == "jpeg") {
    const std::size_t scans = jpeg_scan_count(bytes);
    if (scans <= kMaxJpegScans) return {};
    return fail("the JPEG image has " + std::to_string(scans) + " scans, more than the limit of " +
                std::to_string(kMaxJpegScans) + " scans");
  }
  if (type == "png") {
    const std::size_t texts = png_compressed_text_count(bytes);
    if (texts <= kMaxPngCompressedTexts) return {};
    return fail("the PNG image has " + std::to_string(texts) +
                " compressed text chunks, more than the limit of " +
                std::to_string(kMaxPngCompressedTexts) + " chunks");
  }
  return {};
}

// The gdk-pixbuf loader for bytes that start like one of the accepted formats.
std::optional<const char*> loader_type(std::span<const std::uint8_t> bytes) {
  auto starts_with = [&](std::initializer_list<std::uint8_t> magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
  };
  if (starts_with({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'})) return "png";
  if (starts_with({0xff, 0xd8, 0xff})) return "jpeg";
  if (starts_with({0x00, 0x00, 0x01, 0x00})) return "ico";
  return std::nullopt;
}

// The size that the image's header declares, as the loader reads it before
// decoding; the loader is stopped right there. None when the header is unreadable.
std::optional<std::pair<int, int>> declared_size(const char* type,
                                                 std::span<const std::uint8_t> bytes) {
  std::optional<std::pair<int, int>> size;
  auto loader = adopt(gdk_pixbuf_loader_new_with_type(type, nullptr));
  if (!loader) return size;
  auto stop_at_header = +[](GdkPixbufLoader* self, int width, int height, gpointer out) {
    *static_cast<std::optional<std::pair<int, int>>*>(out) = std::pair(width, height);
    // A size of 0 x 0 makes every loader give up before it allocates pixels.
    gdk_pixbuf_loader_set_size(self, 0, 0);
  };
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(stop_at_header), &size);
  // Fed in small pieces: a stopped loader may still inflate the rest of the
  // piece it was given. Errors are expected (the load is stopped on purpose).
  for (std::size_t at = 0; at < bytes.size() && !size; at += kHeaderPieceBytes) {
    const auto piece = bytes.subspan(at, std::min(kHeaderPieceBytes, bytes.size() - at));
    if (!gdk_pixbuf_loader_write(loader.get(), piece.data(), piece.size(), nullptr)) break;
  }
  gdk_pixbuf_loader_close(loader.get(), nullptr);
  return size;
}

Result<GPtr<GdkPixbuf>> run_loader(const char* type, std::span<const std::uint8_t> bytes) {
  GErrorOut error;
  auto loader = adopt(gdk_pixbuf_loader_new_with_type(type, error.out()));
  if (!loader) return fail("no " + std::string(type) + " decoder is available: " + error.text());
  const bool written =
      gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), error.out());
  // A loader must be closed whatever happened, and closing reports truncation.
  GErrorOut close_error;
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? close_error.out() : nullptr);
  if (!written)
    return fail("the " + std::string(type) + " image could not be decoded: " + error.text());
  if (!closed) {
    return fail("the " + std::string(type) + " image could not be decoded: " + close_error.text());
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf) return fail("the " + std::string(type) + " image holds no picture");
  return retain(pixbuf);
}

// One row of 8-bit RGB or RGBA samples as RGBA, opaque where there is no alpha.
void copy_row_as_rgba(const guint8* source, std::uint8_t* out, std::size_t width, bool alpha) {
  if (alpha) {
    std::memcpy(out, source, width * 4);
    return;
  }
  for (std::size_t x = 0; x < width; ++x, source += 3, out += 4) {
    std::memcpy(out, source, 3);
    out[3] = 255;
  }
}

// The pixbuf's pixels as tightly packed RGBA rows, in one pass.
Image rgba_of(GdkPixbuf* decoded) {
  const auto width = static_cast<std::size_t>(gdk_pixbuf_get_width(decoded));
  const auto height = static_cast<std::size_t>(gdk_pixbuf_get_height(decoded));
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(decoded));
  const bool alpha = gdk_pixbuf_get_has_alpha(decoded);
  const guint8* source = gdk_pixbuf_read_pixels(decoded);
  std::vector<std::uint8_t> pixels(width * height * 4);
  for (std::size_t row = 0; row < height; ++row) {
    copy_row_as_rgba(source + row * stride, pixels.data() + row * width * 4, width, alpha);
  }
  return Image{std::move(pixels), static_cast<std::uint32_t>(width),
               static_cast<std::uint32_t>(height)};
}

// Reads a regular file of bounded size; devices and pipes are refused before
// anything is read from them.
Result<std::vector<std::uint8_t>> read_image_file(const std::string& path) {
  // The system would read the path only up to the NUL: another file.
  if (path.find('\0') != std::string::npos) {
    return fail("argument `path` holds a NUL character, which no file path can hold");
  }
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return fail("cannot open `" + path + "`: " + os_error_text(errno));
  struct stat info;
  if (fstat(fd.get(), &info) != 0)
    return fail("cannot read `" + path + "`: " + os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return fail("`" + path + "` is not a regular file");
  if (info.st_size > kMaxImageFileBytes) {
    return fail("`" + path + "` is larger than " + std::to_string(kMaxImageFileBytes) + " bytes");
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail("cannot read `" + path + "`: " + os_error_text(errno));
    if (got == 0) break;  // the file shrank while we read it
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

nlohmann::json added(App& app, Image image) {
  return app.resources().add(std::make_shared<ImageResource>(std::move(image)));
}

Result<nlohmann::json> new_image(Invocation& call, const JsonArgs& args) {
  auto width = args.count("width");
  if (!width) return forward_error(width);
  auto height = args.count("height");
  if (!height) return forward_error(height);
  if (*width == 0 || *height == 0) return fail("an image must be at least 1 x 1 pixels");
  if (auto limit = check_pixel_count(*width, *height); !limit) return forward_error(limit);
  auto rgba = args.bytes("rgba");
  if (!rgba) return forward_error(rgba);
  const std::uint64_t pixels = *width * *height;
  if (pixels * 4 != rgba->size()) {
    return fail("an image of " + std::to_string(*width) + " x " + std::to_string(*height) +
                " pixels needs " + std::to_string(pixels) + " x 4 bytes of RGBA, got " +
                std::to_string(rgba->size()));
  }
  return added(call.app, Image{std::move(*rgba), static_cast<std::uint32_t>(*width),
                               static_cast<std::uint32_t>(*height)});
}

Result<nlohmann::json> from_bytes(Invocation& call, const JsonArgs& args) {
  auto bytes = args.bytes("bytes");
  if (!bytes) return forward_error(bytes);
  auto image = decode_image(*bytes);
  if (!image) return forward_error(image);
  return added(call.app, std::move(*image));
}

Result<nlohmann::json> from_path(Invocation& call, const JsonArgs& args) {
  auto path = args.text("path");
  if (!path) return forward_error(path);
  auto bytes = read_image_file(*path);
  if (!bytes) return forward_error(bytes);
  auto image = decode_image(*bytes);
  if (!image) return fail("`" + *path + "`: " + image.error().text);
  return added(call.app, std::move(*image));
}

Result<nlohmann::json> rgba(Invocation& call, const JsonArgs& args) {
  auto rid = args.resource_id("rid");
  if (!rid) return forward_error(rid);
  auto image = find_image(call.app, *rid);
  if (!image) return forward_error(image);
  // Bytes, which the bridge hands the page as a Uint8Array.
  const auto pixels = (*image)->image.rgba();
  return nlohmann::json::binary(std::vector<std::uint8_t>(pixels.begin(), pixels.end()));
}

Result<nlohmann::json> size(Invocation& call, const JsonArgs& args) {
  auto rid = args.resource_id("rid");
  if (!rid) return forward_error(rid);
  auto image = find_image(call.app, *rid);
  if (!image) return forward_error(image);
  return nlohmann::json{{"width", (*image)->image.width}, {"height", (*image)->image.height}};
}

constexpr NamedCommand kCommands[] = {
    {"from_bytes", from_bytes},
    {"from_path", from_path},
    {"new", new_image},
    {"rgba", rgba},
    {"size", size},
};

}  // namespace

Result<std::shared_ptr<ImageResource>> find_image(App& app, ResourceId rid) {
  if (auto image = app.resources().get<ImageResource>(rid)) return image;
  if (app.resources().get<Resource>(rid)) {
    return fail("resource id " + std::to_string(rid) + " is not an image");
  }
  return fail("resource id " + std::to_string(rid) + " does not exist");
}

Result<Image> decode_image(std::span<const std::uint8_t> bytes) {
  const auto type = loader_type(bytes);
  if (!type) return fail("the bytes are not a PNG, ICO or JPEG image");
  if (auto work = check_decoding_work(*type, bytes); !work) return forward_error(work);
  if (const auto size = declared_size(*type, bytes)) {
    if (auto limit = check_decoded_size(size->first, size->second); !limit) {
      return forward_error(limit);
    }
  }
  auto pixbuf = run_loader(*type, bytes);
  if (!pixbuf) return forward_error(pixbuf);
  // Checked again in case a decoder made another size than it announced.
  GdkPixbuf* decoded = pixbuf->get();
  auto limit = check_decoded_size(gdk_pixbuf_get_width(decoded), gdk_pixbuf_get_height(decoded));
  if (!limit) return forward_error(limit);
  return rgba_of(decoded);
}

GPtr<GdkPixbuf> pixbuf_of(const Image& image) {
  auto rgba = image.rgba();
  GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
  auto pixbuf = adopt(
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                static_cast<int>(image.height), static_cast<int>(image.width * 4)));
  g_bytes_unref(bytes);
  return pixbuf;
}

Result<nlohmann::json> handle_image_command(Invocation& call) { return dispatch(kCommands, call); }

}  // namespace platform
