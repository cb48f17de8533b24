#pragma once
// Images as page resources, and their conversions to and from gdk-pixbuf.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <memory>
#include <span>

#include "platform/gobject.h"
#include "platform/image.h"
#include "platform/resources.h"
#include "platform/result.h"

namespace platform {

class App;

// An image that a page created; it owns its pixels.
struct ImageResource : Resource {
  explicit ImageResource(Image pixels) : image(std::move(pixels)) {}
  Image image;
};

// The image resource `rid`, or an error saying that there is none.
Result<std::shared_ptr<ImageResource>> find_image(App& app, ResourceId rid);

// Decodes PNG, ICO or JPEG bytes into owned RGBA pixels. Other formats are
// refused before any decoder sees them, and pictures beyond the size limit
// before their pixels are decoded, as are JPEGs of too many scans and PNGs of
// too many compressed text chunks.
Result<Image> decode_image(std::span<const std::uint8_t> bytes);

// A pixbuf with a copy of the image's pixels.
GPtr<GdkPixbuf> pixbuf_of(const Image& image);

}  // namespace platform
