#include "engine/image.h"

#include <png.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace vx {

namespace {

// A PNG's size stands in its IHDR chunk: no need to decode. False when the file is no PNG.
bool readPngSize(const std::string& path, int& width, int& height) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Enough for the 8-byte signature, the chunk's length and type (4 bytes each), and the width
    // at 16 and height at 20.
    unsigned char h[24];
    if (!in.read(reinterpret_cast<char*>(h), 24) || std::memcmp(h, "\x89PNG\r\n\x1a\n", 8) != 0 ||
        std::memcmp(h + 12, "IHDR", 4) != 0)
        return false;
    // The size is stored as unsigned; a side past 2^31 still counts as too large.
    auto side = [](const unsigned char* b) {
        // Big-endian bytes. The clamp turns 0x80000000 into 2147483647, which the size check
        // refuses; a plain cast would make it negative and let it pass.
        uint32_t v = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        return static_cast<int>(std::min<uint32_t>(v, INT32_MAX));
    };
    width = side(h + 16);
    height = side(h + 20);
    return true;
}

// Takes the decoded rows of a picture one at a time, top to bottom, as R, G, B, A bytes.
class RowSink {
public:
    virtual ~RowSink() = default;
    // The picture's size, before any row; false refuses the picture.
    virtual bool begin(int width, int height) = 0;
    virtual void row(int y, const uint8_t* rgba) = 0;
};

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// libpng reports a fault by a jump back to the reader; nothing of ours with a destructor lives
// in the frames it skips (the sink's calls have returned by the time libpng reads on).
void onPngError(png_structp png, png_const_charp) { std::longjmp(*static_cast<std::jmp_buf*>(png_get_error_ptr(png)), 1); }
void onPngWarning(png_structp, png_const_charp) {}

// What a decode holds, made before the jump target is set and freed after it.
struct PngRead {
    std::jmp_buf fault;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::unique_ptr<uint8_t[]> rows;  // one row, or the whole picture when it is interlaced
    ~PngRead() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Decodes a PNG row by row into the sink; false for a file that is no PNG, is damaged, or that
// the sink refuses.
bool readPngRows(FILE* file, RowSink& sink) {
    PngRead r;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r.fault, onPngError, onPngWarning);
    if (!r.png) return false;
    r.info = png_create_info_struct(r.png);
    if (!r.info) return false;
    if (setjmp(r.fault)) return false;
    png_init_io(r.png, file);
    png_read_info(r.png, r.info);
    const auto width = png_get_image_width(r.png, r.info), height = png_get_image_height(r.png, r.info);
    if (width > static_cast<png_uint_32>(kMaxImageSide) || height > static_cast<png_uint_32>(kMaxImageSide) ||
        !sink.begin(static_cast<int>(width), static_cast<int>(height)))
        return false;
    // Every kind of PNG as 8-bit R, G, B, A.
    const int colour = png_get_color_type(r.png, r.info);
    png_set_expand(r.png);
    png_set_strip_16(r.png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(r.png);
    if (!(colour & PNG_COLOR_MASK_ALPHA) && !png_get_valid(r.png, r.info, PNG_INFO_tRNS))
        png_set_add_alpha(r.png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    if (png_get_rowbytes(r.png, r.info) != rowBytes) return false;
    if (passes == 1) {
        r.rows.reset(new uint8_t[rowBytes]);
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(r.png, r.rows.get(), nullptr);
            sink.row(static_cast<int>(y), r.rows.get());
        }
    } else {
        // An interlaced picture is whole only after its last pass.
        r.rows.reset(new uint8_t[rowBytes * height]);
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y) png_read_row(r.png, r.rows.get() + rowBytes * y, nullptr);
        for (png_uint_32 y = 0; y < height; ++y) sink.row(static_cast<int>(y), r.rows.get() + rowBytes * y);
    }
    png_read_end(r.png, nullptr);
    return true;
}

bool readPngFile(const std::string& path, RowSink& sink) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    return file && readPngRows(file.get(), sink);
}

// The size a picture kept at `factor` of its size has (at least one pixel a side).
int keptSide(int side, float factor) { return std::max(1, static_cast<int>(std::lround(side * factor))); }

// Keeps every row as it is.
class WholeRows final : public RowSink {
public:
    Image image;
    bool begin(int width, int height) override {
        image.width = width;
        image.height = height;
        image.rgba.resize(static_cast<size_t>(width) * height * 4);
        return true;
    }
    void row(int y, const uint8_t* rgba) override {
        std::memcpy(&image.rgba[static_cast<size_t>(y) * image.width * 4], rgba, static_cast<size_t>(image.width) * 4);
    }
};

// Rows kept at `factor` of the picture's size, filled as the source rows come; or, with a sink
// of their own, handed to it one at a time (only one of them is held).
class KeptRows : public RowSink {
public:
    explicit KeptRows(float factor, RowSink* out = nullptr) : factor_(factor), out_(out) {}
    Image image;
    bool begin(int width, int height) override {
        width_ = width;
        height_ = height;
        image.width = keptSide(width, factor_);
        image.height = keptSide(height, factor_);
        image.rgba.resize(static_cast<size_t>(image.width) * (out_ ? 1 : image.height) * 4);
        return !out_ || out_->begin(image.width, image.height);
    }

protected:
    // Where kept row y goes.
    uint8_t* keptRow(int y) { return &image.rgba[out_ ? 0 : static_cast<size_t>(y) * image.width * 4]; }
    // Kept row y is whole.
    void rowDone(int y) {
        if (out_) out_->row(y, image.rgba.data());
    }
    float factor_;
    RowSink* out_;
    int width_ = 0, height_ = 0, keptRow_ = 0;
};

// Box filter: each pixel kept averages the pixels it covers, colours weighted by alpha, so that
// transparent pixels do not darken edges; each channel is rounded to the nearest value. The
// source rows of one kept row follow each other, so they are summed as they come.
class BoxRows final : public KeptRows {
public:
    explicit BoxRows(float factor, RowSink* out = nullptr) : KeptRows(factor, out) {}
    bool begin(int width, int height) override {
        KeptRows::begin(width, height);
        sums_.assign(static_cast<size_t>(image.width) * 4, 0);
        return true;
    }
    void row(int sy, const uint8_t* rgba) override {
        for (int x = 0; x < image.width; ++x) {
            const int x0 = x * width_ / image.width, x1 = std::max(x0 + 1, (x + 1) * width_ / image.width);
            uint64_t* sum = &sums_[static_cast<size_t>(x) * 4];
            const uint8_t* p = rgba + static_cast<size_t>(x0) * 4;
            for (int sx = x0; sx < x1; ++sx, p += 4) {
                sum[0] += uint64_t{p[0]} * p[3];
                sum[1] += uint64_t{p[1]} * p[3];
                sum[2] += uint64_t{p[2]} * p[3];
                sum[3] += p[3];
            }
        }
        const int y0 = keptRow_ * height_ / image.height;
        const int y1 = std::max(y0 + 1, (keptRow_ + 1) * height_ / image.height);
        if (sy + 1 < y1) return;
        uint8_t* q = keptRow(keptRow_);
        for (int x = 0; x < image.width; ++x, q += 4) {
            const int x0 = x * width_ / image.width, x1 = std::max(x0 + 1, (x + 1) * width_ / image.width);
            const uint64_t n = static_cast<uint64_t>(y1 - y0) * static_cast<uint64_t>(x1 - x0);
            uint64_t* sum = &sums_[static_cast<size_t>(x) * 4];
            const uint64_t a = sum[3];
            auto colour = [a](uint64_t s) { return a ? static_cast<uint8_t>((2 * s + a) / (2 * a)) : uint8_t{0}; };
            q[0] = colour(sum[0]);
            q[1] = colour(sum[1]);
            q[2] = colour(sum[2]);
            q[3] = static_cast<uint8_t>((2 * a + n) / (2 * n));
            std::fill(sum, sum + 4, 0);
        }
        rowDone(keptRow_);
        ++keptRow_;
    }

private:
    std::vector<uint64_t> sums_;
};

// The pixel at the centre of each one kept.
class NearestRows final : public KeptRows {
public:
    explicit NearestRows(float factor, RowSink* out = nullptr) : KeptRows(factor, out) {}
    void row(int sy, const uint8_t* rgba) override {
        // Each source row is the centre of at most one kept row (the picture is kept smaller).
        while (keptRow_ < image.height && sourceRow(keptRow_) == sy) {
            uint8_t* q = keptRow(keptRow_);
            for (int x = 0; x < image.width; ++x) {
                const int sx = static_cast<int>((2 * static_cast<int64_t>(x) + 1) * width_ / (2 * image.width));
                std::memcpy(q + static_cast<size_t>(x) * 4, rgba + static_cast<size_t>(sx) * 4, 4);
            }
            rowDone(keptRow_);
            ++keptRow_;
        }
    }

private:
    int sourceRow(int y) const { return static_cast<int>((2 * static_cast<int64_t>(y) + 1) * height_ / (2 * image.height)); }
};

// The inked parts of a picture (see inkedPartsOf) as its rows come, a band of rows at a time;
// with `keepPixels`, their pixels too.
class InkedParts final : public RowSink {
public:
    explicit InkedParts(bool keepPixels) : keepPixels_(keepPixels) {}
    static constexpr int kBand = 32;
    static constexpr size_t kLeast = 512 * 1024, kMostParts = 48;
    std::vector<ImagePart> parts;  // pixels empty without keepPixels

    bool begin(int width, int height) override {
        width_ = width;
        height_ = height;
        failed_ = static_cast<size_t>(width) * height * 4 < kLeast;
        if (!failed_) band_.resize(static_cast<size_t>(width) * kBand * 4);
        inked_.assign(static_cast<size_t>(width), 0);
        return true;
    }
    void row(int y, const uint8_t* rgba) override {
        if (failed_) return;
        const int inBand = y % kBand;
        std::memcpy(&band_[static_cast<size_t>(inBand) * width_ * 4], rgba, static_cast<size_t>(width_) * 4);
        for (int x = 0; x < width_; ++x) inked_[static_cast<size_t>(x)] |= rgba[x * 4 + 3] != 0;
        if (inBand == kBand - 1 || y == height_ - 1) endBand(y - inBand, inBand + 1);
    }
    // The parts, once every row has come; empty when the picture is not kept in parts.
    bool kept() const {
        return !failed_ && !parts.empty() && area_ * 5 <= static_cast<int64_t>(width_) * height_ * 3;
    }

private:
    void endBand(int y0, int rows) {
        const size_t bandStart = parts.size();
        for (int x = 0; x < width_ && !failed_;) {
            if (!inked_[static_cast<size_t>(x)]) {
                ++x;
                continue;
            }
            int end = x, last = x;  // last: one past the last inked column of the run
            while (end < width_ && end - last < kBand) {
                if (inked_[static_cast<size_t>(end)]) last = end + 1;
                ++end;
            }
            const auto bandBegins = parts.begin() + static_cast<std::ptrdiff_t>(bandStart);
            auto above = std::find_if(parts.begin(), bandBegins, [&](const ImagePart& p) {
                return p.left == x && p.pixels.width == last - x && p.top + p.pixels.height == y0;
            });
            ImagePart* part = nullptr;
            if (above != bandBegins) {
                part = &*above;
            } else {
                part = &parts.emplace_back();
                part->left = x;
                part->top = y0;
                part->pixels.width = last - x;
            }
            part->pixels.height += rows;
            if (keepPixels_) {
                const size_t bytes = static_cast<size_t>(part->pixels.width) * 4;
                for (int r = 0; r < rows; ++r) {
                    const uint8_t* from = &band_[(static_cast<size_t>(r) * width_ + x) * 4];
                    part->pixels.rgba.insert(part->pixels.rgba.end(), from, from + bytes);
                }
            }
            area_ += static_cast<int64_t>(last - x) * rows;
            if (parts.size() > kMostParts) failed_ = true;
            x = last;
        }
        std::fill(inked_.begin(), inked_.end(), 0);
    }

    bool keepPixels_;
    int width_ = 0, height_ = 0;
    bool failed_ = false;
    int64_t area_ = 0;
    std::vector<uint8_t> band_, inked_;
};

InkedParts inkedPartsFrom(const Image& img, bool keepPixels) {
    InkedParts parts(keepPixels);
    parts.begin(img.width, img.height);
    for (int y = 0; y < img.height; ++y) parts.row(y, img.rgba.data() + static_cast<size_t>(y) * img.width * 4);
    return parts;
}

// Box filter over RGBA rows of the given pitch (a picture already decoded).
Image downscalePixels(const uint8_t* pixels, int width, int height, size_t pitch, float factor) {
    BoxRows box(factor);
    box.begin(width, height);
    for (int y = 0; y < height; ++y) box.row(y, pixels + static_cast<size_t>(y) * pitch);
    return std::move(box.image);
}

}  // namespace

std::optional<Image> decodeImageFile(const std::string& path) {
    int width = 0, height = 0;
    return decodeImageFile(path, 1.0f, width, height);
}

std::optional<Image> decodeImageFile(const std::string& path, float scale, int& width, int& height,
                                     Sampling sampling) {
    if (!readPngSize(path, width, height) || isImageTooLarge(width, height) || width <= 0 || height <= 0)
        return std::nullopt;
    const bool smaller = scale < 1.0f;
    WholeRows whole;
    BoxRows box(scale);
    NearestRows nearest(scale);
    RowSink& sink = !smaller ? static_cast<RowSink&>(whole) : sampling == Sampling::Nearest ? static_cast<RowSink&>(nearest)
                                                                                            : static_cast<RowSink&>(box);
    if (!readPngFile(path, sink)) return std::nullopt;
    return std::move(!smaller ? whole.image : sampling == Sampling::Nearest ? nearest.image : box.image);
}

std::optional<std::vector<ImagePart>> decodeImageInParts(const std::string& path, float scale, int& width,
                                                         int& height, Sampling sampling) {
    if (!readPngSize(path, width, height) || isImageTooLarge(width, height) || width <= 0 || height <= 0)
        return std::nullopt;
    const bool smaller = scale < 1.0f;
    if (static_cast<size_t>(smaller ? keptSide(width, scale) : width) * (smaller ? keptSide(height, scale) : height) * 4 <
        InkedParts::kLeast)
        return std::nullopt;
    InkedParts parts(true);
    BoxRows box(scale, &parts);
    NearestRows nearest(scale, &parts);
    RowSink& sink = !smaller ? static_cast<RowSink&>(parts) : sampling == Sampling::Nearest ? static_cast<RowSink&>(nearest)
                                                                                            : static_cast<RowSink&>(box);
    if (!readPngFile(path, sink) || !parts.kept()) return std::nullopt;
    return std::move(parts.parts);
}

std::vector<ImagePart> inkedPartsOf(const Image& image) {
    InkedParts parts = inkedPartsFrom(image, true);
    if (!parts.kept()) return {};
    return std::move(parts.parts);
}

std::vector<ImagePart> inkedPartsOfRows(int width, int height, const std::function<const uint8_t*(int y)>& rowAt) {
    InkedParts parts(true);
    parts.begin(width, height);
    for (int y = 0; y < height; ++y) parts.row(y, rowAt(y));
    if (!parts.kept()) return {};
    return std::move(parts.parts);
}

std::vector<PartPlace> inkedPlacesOf(const Image& image) {
    const InkedParts parts = inkedPartsFrom(image, false);
    std::vector<PartPlace> places;
    if (!parts.kept()) return places;
    for (const ImagePart& p : parts.parts) places.push_back({p.left, p.top, p.pixels.width, p.pixels.height});
    return places;
}

bool readImageSize(const std::string& path, int& width, int& height) {
    return readPngSize(path, width, height) && width > 0 && height > 0;
}

namespace {

// What a write holds, made before the jump target is set and freed after it.
struct PngWrite {
    std::jmp_buf fault;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWrite() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

bool writePngRows(FILE* file, const Image& image) {
    PngWrite w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w.fault, onPngError, onPngWarning);
    if (!w.png) return false;
    w.info = png_create_info_struct(w.png);
    if (!w.info) return false;
    if (setjmp(w.fault)) return false;
    png_init_io(w.png, file);
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    for (int y = 0; y < image.height; ++y)
        png_write_row(w.png, &image.rgba[static_cast<size_t>(y) * image.width * 4]);
    png_write_end(w.png, nullptr);
    return true;
}

}  // namespace

bool writePngFile(const std::string& path, const Image& image) {
    if (image.width <= 0 || image.height <= 0 || image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4)
        return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = writePngRows(file, image);
    return std::fclose(file) == 0 && written;
}

Image downscaleImage(const Image& src, float factor) {
    if (factor >= 1.0f || src.width == 0 || src.height == 0) return src;
    return downscalePixels(src.rgba.data(), src.width, src.height, static_cast<size_t>(src.width) * 4, factor);
}

ImagePart cropClearBorder(Image image, int margin) {
    const int w = image.width, h = image.height;
    auto clear = [&](int x, int y) {
        // All four bytes must be 0: a pixel with alpha 0 but some colour counts as content and is
        // kept.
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
    // Also taken for a picture without rows or columns. Past this point some pixel is not clear,
    // so the three scans below stop at it and need no bounds check.
    if (top == bottom) return {};
    while (clearRow(bottom - 1)) --bottom;
    while (clearColumn(left, top, bottom)) ++left;
    while (clearColumn(right - 1, top, bottom)) --right;
    // Content in columns 3 to 5 of 10 gives left 3 and right 6; a margin of 2 makes that 1 and 8,
    // a margin of 4 is held at 0 and 10.
    margin = std::max(0, margin);
    left = std::max(0, left - margin);
    top = std::max(0, top - margin);
    right = std::min(w, right + margin);
    bottom = std::min(h, bottom + margin);
    ImagePart part;
    part.left = left;
    part.top = top;
    // Nothing to cut: the pixels are moved, not copied.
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
