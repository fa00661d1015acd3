/*
 * Decodes PNG bytes with stb_image into an RGBA Icon, or an empty one on failure.
 */
#include <stb_image.h>

#include <climits>

#include "platform/gui.h"

namespace platform {

Icon decode_icon(std::span<const uint8_t> png) {
    // The byte count goes to stb as an int, so larger inputs are refused.
    if (png.empty() || png.size() > size_t(INT_MAX)) return {};
    int w = 0, h = 0, n = 0;
    uint8_t* px = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &n, 4);
    if (!px) return {};
    Icon icon{w, h, std::vector<uint8_t>(px, px + size_t(w) * size_t(h) * 4)};
    stbi_image_free(px);
    return icon;
}

}  // namespace platform
