#include "engine/image.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>

namespace vx {

namespace {
void initImageLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { IMG_Init(IMG_INIT_PNG); });
}
}  // namespace

std::optional<Image> decodeImageFile(const std::string& path) {
    initImageLibrary();
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (!loaded) return std::nullopt;
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ABGR8888, 0);  // bytes R,G,B,A
    SDL_FreeSurface(loaded);
    if (!rgba) return std::nullopt;
    Image img;
    img.width = rgba->w;
    img.height = rgba->h;
    img.rgba.resize(static_cast<size_t>(img.width) * img.height * 4);
    SDL_LockSurface(rgba);
    for (int y = 0; y < img.height; ++y)
        std::memcpy(&img.rgba[static_cast<size_t>(y) * img.width * 4],
                    static_cast<uint8_t*>(rgba->pixels) + static_cast<size_t>(y) * rgba->pitch,
                    static_cast<size_t>(img.width) * 4);
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    return img;
}

bool readImageSize(const std::string& path, int& width, int& height) {
    // PNG: the size stands in the IHDR chunk; no need to decode.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    unsigned char h[24];
    if (in.read(reinterpret_cast<char*>(h), 24) && std::memcmp(h, "\x89PNG\r\n\x1a\n", 8) == 0 &&
        std::memcmp(h + 12, "IHDR", 4) == 0) {
        width = int(h[16]) << 24 | int(h[17]) << 16 | int(h[18]) << 8 | int(h[19]);
        height = int(h[20]) << 24 | int(h[21]) << 16 | int(h[22]) << 8 | int(h[23]);
        return width > 0 && height > 0;
    }
    auto img = decodeImageFile(path);
    if (!img) return false;
    width = img->width;
    height = img->height;
    return true;
}

Image downscaleImage(const Image& src, float factor) {
    if (factor >= 1.0f || src.width == 0 || src.height == 0) return src;
    Image dst;
    dst.width = std::max(1, static_cast<int>(std::lround(src.width * factor)));
    dst.height = std::max(1, static_cast<int>(std::lround(src.height * factor)));
    dst.rgba.resize(static_cast<size_t>(dst.width) * dst.height * 4);
    for (int y = 0; y < dst.height; ++y) {
        int y0 = y * src.height / dst.height, y1 = std::max(y0 + 1, (y + 1) * src.height / dst.height);
        for (int x = 0; x < dst.width; ++x) {
            int x0 = x * src.width / dst.width, x1 = std::max(x0 + 1, (x + 1) * src.width / dst.width);
            // premultiplied average so transparent pixels do not darken edges
            double r = 0, g = 0, b = 0, a = 0;
            int n = 0;
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) {
                    const uint8_t* p = &src.rgba[(static_cast<size_t>(sy) * src.width + sx) * 4];
                    double al = p[3] / 255.0;
                    r += p[0] * al; g += p[1] * al; b += p[2] * al; a += p[3];
                    ++n;
                }
            uint8_t* q = &dst.rgba[(static_cast<size_t>(y) * dst.width + x) * 4];
            double alpha = a / n;
            double inv = alpha > 0 ? 255.0 / alpha : 0;
            q[0] = static_cast<uint8_t>(std::min(255.0, r / n * inv + 0.5));
            q[1] = static_cast<uint8_t>(std::min(255.0, g / n * inv + 0.5));
            q[2] = static_cast<uint8_t>(std::min(255.0, b / n * inv + 0.5));
            q[3] = static_cast<uint8_t>(alpha + 0.5);
        }
    }
    return dst;
}

}  // namespace vx
