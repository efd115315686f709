#include "engine/image.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>

namespace vx {

// SDL gives every surface of one pixel format the same format object, counted under a lock of
// SDL's own, and frees it with the last such surface. One of each format a decoded picture
// comes in (and the one it is converted to) is held from here for the program's life, so that
// decoders side by side neither make nor free those objects: they are made once, before the
// decoding threads start (a lock inside SDL is one the thread checker cannot see).
void prepareImageDecoding() {
    static std::once_flag once;
    std::call_once(once, [] {
        IMG_Init(IMG_INIT_PNG);
        for (Uint32 format : {SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_RGBA8888,
                              SDL_PIXELFORMAT_BGRA8888, SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_XBGR8888,
                              SDL_PIXELFORMAT_RGB24, SDL_PIXELFORMAT_BGR24})
            SDL_AllocFormat(format);
    });
}

namespace {

// A PNG's size stands in its IHDR chunk: no need to decode. False when the file is no PNG.
bool readPngSize(const std::string& path, int& width, int& height) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    unsigned char h[24];
    if (!in.read(reinterpret_cast<char*>(h), 24) || std::memcmp(h, "\x89PNG\r\n\x1a\n", 8) != 0 ||
        std::memcmp(h + 12, "IHDR", 4) != 0)
        return false;
    // The size is stored as unsigned; a side past 2^31 still counts as too large.
    auto side = [](const unsigned char* b) {
        uint32_t v = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        return static_cast<int>(std::min<uint32_t>(v, INT32_MAX));
    };
    width = side(h + 16);
    height = side(h + 20);
    return true;
}

// The decoded file as RGBA bytes (R, G, B, A in memory); nullptr on failure.
SDL_Surface* loadRgbaSurface(const std::string& path) {
    prepareImageDecoding();
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (!loaded) return nullptr;
    if (loaded->format->format == SDL_PIXELFORMAT_ABGR8888) return loaded;  // already so: no copy
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(loaded);
    return rgba;
}

// Box filter over RGBA rows of the given pitch. Colours are averaged weighted by alpha, so that
// transparent pixels do not darken edges; each channel is rounded to the nearest value.
Image downscalePixels(const uint8_t* pixels, int width, int height, size_t pitch, float factor) {
    Image dst;
    dst.width = std::max(1, static_cast<int>(std::lround(width * factor)));
    dst.height = std::max(1, static_cast<int>(std::lround(height * factor)));
    dst.rgba.resize(static_cast<size_t>(dst.width) * dst.height * 4);
    for (int y = 0; y < dst.height; ++y) {
        int y0 = y * height / dst.height, y1 = std::max(y0 + 1, (y + 1) * height / dst.height);
        for (int x = 0; x < dst.width; ++x) {
            int x0 = x * width / dst.width, x1 = std::max(x0 + 1, (x + 1) * width / dst.width);
            uint64_t r = 0, g = 0, b = 0, a = 0;
            for (int sy = y0; sy < y1; ++sy) {
                const uint8_t* p = pixels + static_cast<size_t>(sy) * pitch + static_cast<size_t>(x0) * 4;
                for (int sx = x0; sx < x1; ++sx, p += 4) {
                    r += uint64_t{p[0]} * p[3];
                    g += uint64_t{p[1]} * p[3];
                    b += uint64_t{p[2]} * p[3];
                    a += p[3];
                }
            }
            const uint64_t n = static_cast<uint64_t>(y1 - y0) * static_cast<uint64_t>(x1 - x0);
            uint8_t* q = &dst.rgba[(static_cast<size_t>(y) * dst.width + x) * 4];
            auto colour = [a](uint64_t sum) { return a ? static_cast<uint8_t>((2 * sum + a) / (2 * a)) : uint8_t{0}; };
            q[0] = colour(r);
            q[1] = colour(g);
            q[2] = colour(b);
            q[3] = static_cast<uint8_t>((2 * a + n) / (2 * n));
        }
    }
    return dst;
}

// The pixel at the centre of each one kept (the same size as downscalePixels gives).
Image nearestPixels(const uint8_t* pixels, int width, int height, size_t pitch, float factor) {
    Image dst;
    dst.width = std::max(1, static_cast<int>(std::lround(width * factor)));
    dst.height = std::max(1, static_cast<int>(std::lround(height * factor)));
    dst.rgba.resize(static_cast<size_t>(dst.width) * dst.height * 4);
    for (int y = 0; y < dst.height; ++y) {
        const int sy = static_cast<int>((2 * static_cast<int64_t>(y) + 1) * height / (2 * dst.height));
        const uint8_t* row = pixels + static_cast<size_t>(sy) * pitch;
        uint8_t* q = &dst.rgba[static_cast<size_t>(y) * dst.width * 4];
        for (int x = 0; x < dst.width; ++x) {
            const int sx = static_cast<int>((2 * static_cast<int64_t>(x) + 1) * width / (2 * dst.width));
            std::memcpy(q + static_cast<size_t>(x) * 4, row + static_cast<size_t>(sx) * 4, 4);
        }
    }
    return dst;
}

Image copyPixels(const SDL_Surface* s) {
    Image img;
    img.width = s->w;
    img.height = s->h;
    img.rgba.resize(static_cast<size_t>(img.width) * img.height * 4);
    for (int y = 0; y < img.height; ++y)
        std::memcpy(&img.rgba[static_cast<size_t>(y) * img.width * 4],
                    static_cast<const uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch,
                    static_cast<size_t>(img.width) * 4);
    return img;
}

}  // namespace

std::optional<Image> decodeImageFile(const std::string& path) {
    int width = 0, height = 0;
    return decodeImageFile(path, 1.0f, width, height);
}

std::optional<Image> decodeImageFile(const std::string& path, float scale, int& width, int& height,
                                     Sampling sampling) {
    if (readPngSize(path, width, height) && isImageTooLarge(width, height)) return std::nullopt;
    SDL_Surface* rgba = loadRgbaSurface(path);
    if (!rgba) return std::nullopt;
    width = rgba->w;
    height = rgba->h;
    if (isImageTooLarge(width, height)) {
        SDL_FreeSurface(rgba);
        return std::nullopt;
    }
    SDL_LockSurface(rgba);
    const auto* pixels = static_cast<const uint8_t*>(rgba->pixels);
    const auto pitch = static_cast<size_t>(rgba->pitch);
    Image img = !(scale < 1.0f && width > 0 && height > 0) ? copyPixels(rgba)
                : sampling == Sampling::Nearest         ? nearestPixels(pixels, width, height, pitch, scale)
                                                        : downscalePixels(pixels, width, height, pitch, scale);
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    return img;
}

bool readImageSize(const std::string& path, int& width, int& height) {
    if (readPngSize(path, width, height)) return width > 0 && height > 0;
    auto img = decodeImageFile(path);
    if (!img) return false;
    width = img->width;
    height = img->height;
    return true;
}

Image downscaleImage(const Image& src, float factor) {
    if (factor >= 1.0f || src.width == 0 || src.height == 0) return src;
    return downscalePixels(src.rgba.data(), src.width, src.height, static_cast<size_t>(src.width) * 4, factor);
}

ImagePart cropClearBorder(Image image, int margin) {
    const int w = image.width, h = image.height;
    auto clear = [&](int x, int y) {
        const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * w + x) * 4];
        return (p[0] | p[1] | p[2] | p[3]) == 0;
    };
    auto clearRow = [&](int y) {
        for (int x = 0; x < w; ++x)
            if (!clear(x, y)) return false;
        return true;
    };
    auto clearColumn = [&](int x, int top, int bottom) {
        for (int y = top; y < bottom; ++y)
            if (!clear(x, y)) return false;
        return true;
    };
    int top = 0, bottom = h, left = 0, right = w;
    while (top < bottom && clearRow(top)) ++top;
    if (top == bottom) return {};
    while (clearRow(bottom - 1)) --bottom;
    while (clearColumn(left, top, bottom)) ++left;
    while (clearColumn(right - 1, top, bottom)) --right;
    margin = std::max(0, margin);
    left = std::max(0, left - margin);
    top = std::max(0, top - margin);
    right = std::min(w, right + margin);
    bottom = std::min(h, bottom + margin);
    ImagePart part;
    part.left = left;
    part.top = top;
    if (left == 0 && top == 0 && right == w && bottom == h) {
        part.pixels = std::move(image);
        return part;
    }
    part.pixels.width = right - left;
    part.pixels.height = bottom - top;
    part.pixels.rgba.resize(static_cast<size_t>(part.pixels.width) * part.pixels.height * 4);
    for (int y = top; y < bottom; ++y)
        std::memcpy(&part.pixels.rgba[static_cast<size_t>(y - top) * part.pixels.width * 4],
                    &image.rgba[(static_cast<size_t>(y) * w + left) * 4], static_cast<size_t>(part.pixels.width) * 4);
    return part;
}

}  // namespace vx
