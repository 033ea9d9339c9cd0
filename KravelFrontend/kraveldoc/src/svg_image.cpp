/*
 * Turns SVG files into textures for elements and keeps them until size, colour, source or render
 * interface changes. SvgTexture resolves the element's src against its document, reads the file,
 * has RasterizeSvg draw it through librsvg and cairo, and hands the pixels to the render
 * interface. The textures sit in one map shared by the whole process, which SvgTexture sweeps on
 * each call and ReleaseSvgTextures empties. Intrinsic sizes are cached separately, by absolute
 * path.
 */
#include "svg_image.h"

#include "internal.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

namespace Rml::detail {
namespace {

constexpr size_t kMaxSvgBytes = 4u << 20;
// Bounds one image to 4096 x 4096 x 4 bytes, which is 64 MiB.
constexpr int kMaxSvgSide = 4096;

// The map key is a bare address that a later element may reuse, so the observer decides whether
// the entry still belongs to a living element. owner is the interface that made the handle and the
// one that must release it.
struct Entry {
  ObserverPtr<Element> element;
  String source;
  int width = 0, height = 0;
  Colourb colour;
  TextureHandle handle = 0;
  RenderInterfaceCompatibility* owner = nullptr;
};

std::map<Element*, Entry>& Entries() {
  static std::map<Element*, Entry> entries;
  return entries;
}

// The file the src names, relative to the document's source.
String ResolveSource(Element* e) {
  const String src = e->GetAttribute<String>("src", "");
  ElementDocument* d = e->GetOwnerDocument();
  if (src.empty() || !d) return src;
  std::filesystem::path p(src);
  if (p.is_absolute()) return src;
  // With the document "ui/menu.rml", the src "../img/a.svg" becomes "img/a.svg".
  return (std::filesystem::path(d->GetSourceURL()).parent_path() / p).lexically_normal().string();
}

}  // namespace

std::vector<byte> RasterizeSvg(const String& svg, int width, int height, Colourb c) {
  std::vector<byte> out;
  if (width <= 0 || height <= 0 || width > kMaxSvgSide || height > kMaxSvgSide || svg.size() > kMaxSvgBytes) return out;
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
  if (!handle) {
    if (error) g_error_free(error);
    return out;
  }
  char css[96];
  // Shapes painted with currentColor pick this up. Alpha is left out.
  std::snprintf(css, sizeof css, "svg { color: rgb(%d, %d, %d); }", c.red, c.green, c.blue);
  rsvg_handle_set_stylesheet(handle, reinterpret_cast<const guint8*>(css), std::strlen(css), nullptr);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
  const bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
  if (error) g_error_free(error);
  cairo_destroy(cr);
  // Cairo requires pending drawing to be flushed before the pixels are read directly.
  cairo_surface_flush(surface);
  if (ok) {
    out.resize(static_cast<size_t>(width) * height * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        uint32_t px;
        // ARGB32 pixels are native-endian 32-bit words, so whole words are read and shifted, which
        // works for either byte order. Rows are stride bytes apart, which may be more than width *
        // 4.
        std::memcpy(&px, data + y * stride + x * 4, 4);
        const unsigned a = px >> 24;
        byte* o = &out[(static_cast<size_t>(y) * width + x) * 4];
        // Undoes cairo's premultiplied alpha with rounding: for v = 64 and a = 128, (64 * 255 +
        // 64) / 128 = 128. Fully transparent pixels become 0 and avoid a division by zero.
        auto un = [a](unsigned v) { return static_cast<byte>(a ? std::min(255u, (v * 255 + a / 2) / a) : 0); };
        o[0] = un((px >> 16) & 0xFF);
        o[1] = un((px >> 8) & 0xFF);
        o[2] = un(px & 0xFF);
        o[3] = static_cast<byte>(a);
      }
  }
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  return out;
}

Vector2f SvgIntrinsicSize(Element* e) {
  // Read once per file: layout asks at every pass.
  static std::map<String, Vector2f> sizes;
  const String source = ResolveSource(e);
  // Keyed by the absolute path: a relative source names another file in another folder.
  std::error_code ec;
  const String key = std::filesystem::absolute(source, ec).lexically_normal().string();
  if (const auto it = sizes.find(key); it != sizes.end()) return it->second;
  Vector2f size;
  String text;
  if (ReadFile(source, text) && text.size() <= kMaxSvgBytes) {
    GError* error = nullptr;
    if (RsvgHandle* handle =
            rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), &error)) {
      double w = 0, h = 0;
      if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) {
        gboolean has_width = FALSE, has_height = FALSE, has_viewbox = FALSE;
        RsvgLength width{}, height{};
        RsvgRectangle viewbox{};
        rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &width, &has_height, &height, &has_viewbox, &viewbox);
        w = has_viewbox ? viewbox.width : 0;
        h = has_viewbox ? viewbox.height : 0;
      }
      // Bounded like the rasterisation; NaN and negative sizes give nothing.
      const auto side = [](double v) { return v > 0 ? static_cast<float>(std::min(v, double(kMaxSvgSide))) : 0.f; };
      size = Vector2f(side(w), side(h));
      g_object_unref(handle);
    }
    if (error) g_error_free(error);
  }
  // Zero is stored for unreadable files as well, so they are not tried again at each layout.
  sizes[key] = size;
  return size;
}

TextureHandle SvgTexture(Element* e, int width, int height, Colourb colour, RenderInterfaceCompatibility* ri) {
  auto& entries = Entries();
  // Entries of elements that went away are dropped with their textures.
  for (auto it = entries.begin(); it != entries.end();) {
    if (!it->second.element.get() || it->second.owner != ri) {
      // A handle made by another interface is forgotten, not released, since ri did not create it.
      if (it->second.handle && it->second.owner == ri) ri->ReleaseTexture(it->second.handle);
      it = entries.erase(it);
    } else {
      ++it;
    }
  }
  const String source = ResolveSource(e);
  // Alpha is levelled before the comparison, so fading an element does not cause a new
  // rasterisation.
  colour.alpha = 255;
  Entry& entry = entries[e];
  if (entry.element.get() == e && entry.source == source && entry.width == width && entry.height == height &&
      entry.colour == colour)
    return entry.handle;
  if (entry.handle) ri->ReleaseTexture(entry.handle);
  // Stored before the file is read, with handle 0, so a failure is remembered: the next call with
  // the same values returns 0 without touching the disk.
  entry = Entry{e->GetObserverPtr(), source, width, height, colour, 0, ri};
  String text;
  if (!ReadFile(source, text) || text.size() > kMaxSvgBytes) return 0;
  std::vector<byte> pixels = RasterizeSvg(text, width, height, colour);
  if (pixels.empty()) return 0;
  TextureHandle h = 0;
  if (ri->GenerateTexture(h, pixels.data(), Vector2i(width, height))) entry.handle = h;
  return entry.handle;
}

// Releases only textures whose owner is the current interface's target, then forgets all entries.
void ReleaseSvgTextures() {
  RenderInterface* adapter = GetRenderInterface();
  for (auto& [e, entry] : Entries())
    if (entry.handle && adapter && adapter->GetTarget() == entry.owner) entry.owner->ReleaseTexture(entry.handle);
  Entries().clear();
}

}  // namespace Rml::detail
