// A decoded picture: RGBA pixels, row 0 at the top. Pictures are PNG files, decoded on any thread.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vx {

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4
    uint32_t pixel(int x, int y) const {
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
};

// The largest picture side (pixels) that is decoded: a larger picture is refused before any of
// it is decoded (one side of 4096 RGBA pixels is 64 MB a picture).
inline constexpr int kMaxImageSide = 4096;
inline bool isImageTooLarge(int width, int height) { return width > kMaxImageSide || height > kMaxImageSide; }

// Decodes a PNG file (8-bit R, G, B, A whatever kind of PNG it is); nullopt on failure, and for
// a picture past kMaxImageSide (width and height then give its size).
std::optional<Image> decodeImageFile(const std::string& path);
// How a picture kept smaller than its file takes its pixels: Box averages the pixels each one
// covers (smooth edges); Nearest takes the one at its centre, so that every pixel is one of the
// file's and every edge falls on a whole pixel (crisp at any share).
enum class Sampling { Box, Nearest };
// Decodes and keeps the picture at a share of its size (as downscaleImage does), row by row:
// no full-size copy is made; width and height get the size of the file's picture.
std::optional<Image> decodeImageFile(const std::string& path, float scale, int& width, int& height,
                                     Sampling sampling = Sampling::Box);
// Writes the picture as an RGBA PNG; false when the file cannot be written.
bool writePngFile(const std::string& path, const Image& image);
// Reads only the pixel size of a picture; false when it cannot be read.
bool readImageSize(const std::string& path, int& width, int& height);
// A copy scaled by a factor (box filter); used to keep a texture at the size it is drawn.
Image downscaleImage(const Image& src, float factor);

// The part of a picture inside its border of clear pixels (0, 0, 0, 0), with `margin` of those
// pixels kept around it where there are (a picture sampled between pixels then blends its edges
// with clear pixels, as the whole one does): `pixels` sits at (left, top) of the picture and
// every pixel outside it is clear. A picture that is clear all over keeps an empty part (0 x 0).
struct ImagePart {
    Image pixels;
    int left = 0, top = 0;
};
ImagePart cropClearBorder(Image image, int margin);

// A large picture that is mostly clear is kept as its inked parts only: bands of 32 rows, each
// cut to the runs of columns that hold a pixel that is not clear (alpha 0; runs closer than a
// band joined), a run joined to the one above it where both span the same columns. Every pixel
// outside them is clear. None when the picture is under 512 KB, or would take more than 48
// parts, or the parts would keep more than three fifths of it.
std::vector<ImagePart> inkedPartsOf(const Image& image);
// The same of a picture whose rows are read one at a time, top to bottom: rowAt(y) gives row y's
// pixels (4 bytes each, alpha last), valid until it is called again.
std::vector<ImagePart> inkedPartsOfRows(int width, int height, const std::function<const uint8_t*(int y)>& rowAt);
// Only their places (pixels at left, top of that size).
struct PartPlace {
    int left = 0, top = 0, width = 0, height = 0;
};
std::vector<PartPlace> inkedPlacesOf(const Image& image);
// The inked parts of the picture of a file decoded at a share of its size (as decodeImageFile
// would decode it), made as its rows are decoded: no whole copy of it is held. nullopt when the
// file cannot be decoded or the picture is not kept in parts (then decode it whole).
std::optional<std::vector<ImagePart>> decodeImageInParts(const std::string& path, float scale, int& width,
                                                         int& height, Sampling sampling = Sampling::Box);

}  // namespace vx
