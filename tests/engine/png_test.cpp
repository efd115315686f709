// Every kind of PNG decodes to the same 8-bit R, G, B, A; damaged files decode to nothing.
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/image.h"
#include "tests/support/sparse_picture.h"

namespace fs = std::filesystem;

namespace {

struct Kind {
    const char* name;
    int colourType;
    int bitDepth;
    int interlace;
    // The file's samples of a pixel (in its colour type), and the RGBA it decodes to.
    std::vector<uint16_t> (*samples)(int x, int y);
    uint32_t (*rgba)(int x, int y);
};

constexpr int kWide = 9, kHigh = 7;  // odd sizes: every pass of an interlaced file has pixels
int level(int x, int y) { return (x * 29 + y * 17) % 256; }

const Kind kKinds[] = {
    {"RGBA", PNG_COLOR_TYPE_RGBA, 8, PNG_INTERLACE_NONE,
     [](int x, int y) { return std::vector<uint16_t>{uint16_t(level(x, y)), uint16_t(x * 20), uint16_t(y * 30), uint16_t(255 - x * 10)}; },
     [](int x, int y) { return uint32_t(level(x, y)) << 24 | uint32_t(x * 20) << 16 | uint32_t(y * 30) << 8 | uint32_t(255 - x * 10); }},
    {"RGB", PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE,
     [](int x, int y) { return std::vector<uint16_t>{uint16_t(level(x, y)), uint16_t(x * 20), uint16_t(y * 30)}; },
     [](int x, int y) { return uint32_t(level(x, y)) << 24 | uint32_t(x * 20) << 16 | uint32_t(y * 30) << 8 | 0xFFu; }},
    {"grey", PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_NONE,
     [](int x, int y) { return std::vector<uint16_t>{uint16_t(level(x, y))}; },
     [](int x, int y) { const uint32_t g = uint32_t(level(x, y)); return g << 24 | g << 16 | g << 8 | 0xFFu; }},
    {"grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_NONE,
     [](int x, int y) { return std::vector<uint16_t>{uint16_t(level(x, y)), uint16_t(y * 40)}; },
     [](int x, int y) { const uint32_t g = uint32_t(level(x, y)); return g << 24 | g << 16 | g << 8 | uint32_t(y * 40); }},
    // 16 bits a sample keep their high byte.
    {"RGBA, 16 bits", PNG_COLOR_TYPE_RGBA, 16, PNG_INTERLACE_NONE,
     [](int x, int y) { return std::vector<uint16_t>{uint16_t(level(x, y) << 8 | 0xFF), uint16_t(x * 20 << 8), uint16_t(y * 30 << 8 | 0x80), uint16_t(0xFFFF)}; },
     [](int x, int y) { return uint32_t(level(x, y)) << 24 | uint32_t(x * 20) << 16 | uint32_t(y * 30) << 8 | 0xFFu; }},
    {"RGBA, interlaced", PNG_COLOR_TYPE_RGBA, 8, PNG_INTERLACE_ADAM7,
     [](int x, int y) { return std::vector<uint16_t>{uint16_t(level(x, y)), uint16_t(x * 20), uint16_t(y * 30), uint16_t(255 - x * 10)}; },
     [](int x, int y) { return uint32_t(level(x, y)) << 24 | uint32_t(x * 20) << 16 | uint32_t(y * 30) << 8 | uint32_t(255 - x * 10); }},
    // A palette of four colours, the first of them clear.
    {"palette with a clear colour", PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE,
     [](int x, int y) { return std::vector<uint16_t>{uint16_t((x + y) % 4)}; },
     [](int x, int y) {
         const uint32_t colours[] = {0x10203000, 0xFF0000FF, 0x00FF00FF, 0x0000FF80};
         return colours[(x + y) % 4];
     }},
};

// Writes the kind's file with libpng itself.
bool writeKind(const std::string& path, const Kind& kind) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, kWide, kHigh, kind.bitDepth, kind.colourType, kind.interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (kind.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[] = {{0x10, 0x20, 0x30}, {0xFF, 0, 0}, {0, 0xFF, 0}, {0, 0, 0xFF}};
        png_byte alpha[] = {0, 0xFF, 0xFF, 0x80};
        png_set_PLTE(png, info, palette, 4);
        png_set_tRNS(png, info, alpha, 4, nullptr);
    }
    png_write_info(png, info);
    if (kind.bitDepth == 16) png_set_swap(png);  // our samples are in the machine's order
    const int passes = png_set_interlace_handling(png);
    std::vector<std::vector<png_byte>> rows(kHigh);
    for (int y = 0; y < kHigh; ++y)
        for (int x = 0; x < kWide; ++x)
            for (uint16_t s : kind.samples(x, y)) {
                if (kind.bitDepth == 16) {
                    rows[y].push_back(static_cast<png_byte>(s & 0xFF));
                    rows[y].push_back(static_cast<png_byte>(s >> 8));
                } else {
                    rows[y].push_back(static_cast<png_byte>(s));
                }
            }
    for (int pass = 0; pass < passes; ++pass)
        for (auto& row : rows) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

class PngTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("vexmo_png_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

TEST_F(PngTest, EveryKindDecodesToTheSameRgba) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const std::string path = (dir / "kind.png").string();
        ASSERT_TRUE(writeKind(path, kind));
        auto image = vx::decodeImageFile(path);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->width, kWide);
        ASSERT_EQ(image->height, kHigh);
        int astray = 0;
        for (int y = 0; y < kHigh; ++y)
            for (int x = 0; x < kWide; ++x) astray += image->pixel(x, y) != kind.rgba(x, y);
        EXPECT_EQ(astray, 0);
        // Kept smaller while it is decoded, it is what the whole picture kept smaller is.
        for (vx::Sampling sampling : {vx::Sampling::Box, vx::Sampling::Nearest}) {
            int w = 0, h = 0;
            auto small = vx::decodeImageFile(path, 0.5f, w, h, sampling);
            ASSERT_TRUE(small);
            EXPECT_EQ(w, kWide);
            EXPECT_EQ(h, kHigh);
            if (sampling == vx::Sampling::Box) {
                const vx::Image want = vx::downscaleImage(*image, 0.5f);
                EXPECT_EQ(small->width, want.width);
                EXPECT_EQ(small->rgba, want.rgba);
            }
        }
    }
}

TEST_F(PngTest, WrittenPicturesReadBackTheSame) {
    vx::Image picture;
    picture.width = kWide;
    picture.height = kHigh;
    for (int y = 0; y < kHigh; ++y)
        for (int x = 0; x < kWide; ++x)
            for (int c = 0; c < 4; ++c) picture.rgba.push_back(static_cast<uint8_t>(level(x, y) + c * 50));
    const std::string path = (dir / "written.png").string();
    ASSERT_TRUE(vx::writePngFile(path, picture));
    auto back = vx::decodeImageFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, kWide);
    EXPECT_EQ(back->rgba, picture.rgba);
    EXPECT_FALSE(vx::writePngFile((dir / "no_such_folder" / "x.png").string(), picture));
    EXPECT_FALSE(vx::writePngFile((dir / "empty.png").string(), vx::Image{}));
}

TEST_F(PngTest, PicturesDecodedInTheirInkedPartsAreThePartsOfTheWholeDecode) {
    struct Case {
        const char* name;
        bool filled;
        float scale;
        vx::Sampling sampling;
        bool inParts;
    };
    const Case cases[] = {
        {"full size", false, 1, vx::Sampling::Box, true},
        {"kept smaller, box", false, 0.8f, vx::Sampling::Box, true},
        {"kept smaller, nearest", false, 0.8f, vx::Sampling::Nearest, true},
        {"kept too small to be cut", false, 0.5f, vx::Sampling::Box, false},
        {"inked all over", true, 1, vx::Sampling::Box, false},
    };
    const std::string path = (dir / "frame.png").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(vx::writePngFile(path, testing_support::sparsePicture(480, 460, c.filled)));
        int w = 0, h = 0;
        auto whole = vx::decodeImageFile(path, c.scale, w, h, c.sampling);
        ASSERT_TRUE(whole);
        const std::vector<vx::ImagePart> want = vx::inkedPartsOf(*whole);
        auto got = vx::decodeImageInParts(path, c.scale, w, h, c.sampling);
        EXPECT_EQ(w, 480);
        EXPECT_EQ(h, 460);
        ASSERT_EQ(got.has_value(), c.inParts);
        EXPECT_EQ(!want.empty(), c.inParts);
        if (!got) continue;
        ASSERT_EQ(got->size(), want.size());
        size_t area = 0;
        for (size_t i = 0; i < want.size(); ++i) {
            const vx::ImagePart &g = (*got)[i], &p = want[i];
            EXPECT_EQ(g.left, p.left);
            EXPECT_EQ(g.top, p.top);
            EXPECT_EQ(g.pixels.width, p.pixels.width);
            EXPECT_EQ(g.pixels.height, p.pixels.height);
            EXPECT_EQ(g.pixels.rgba, p.pixels.rgba);
            // Each part is the whole picture's pixels at its place.
            for (int y = 0; y < p.pixels.height; ++y)
                for (int x = 0; x < p.pixels.width; ++x)
                    ASSERT_EQ(p.pixels.pixel(x, y), whole->pixel(p.left + x, p.top + y));
            area += p.pixels.rgba.size() / 4;
        }
        // Every pixel outside the parts is clear.
        size_t inked = 0, inkedInParts = 0;
        for (int y = 0; y < whole->height; ++y)
            for (int x = 0; x < whole->width; ++x) {
                if ((whole->pixel(x, y) & 0xFF) == 0) continue;
                ++inked;
                for (const vx::ImagePart& p : want)
                    if (x >= p.left && x < p.left + p.pixels.width && y >= p.top && y < p.top + p.pixels.height) {
                        ++inkedInParts;
                        break;
                    }
            }
        EXPECT_EQ(inkedInParts, inked);
        EXPECT_LT(area * 5, static_cast<size_t>(whole->width) * whole->height * 3) << "they keep less than the whole";
    }
}

TEST_F(PngTest, DamagedFilesDecodeToNothing) {
    const std::string good = (dir / "good.png").string();
    ASSERT_TRUE(writeKind(good, kKinds[0]));
    std::string bytes;
    {
        std::ifstream in(good, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(bytes.size(), 60u);
    std::string flipped = bytes;
    flipped[bytes.size() / 2] = static_cast<char>(flipped[bytes.size() / 2] ^ 0x5A);  // a data chunk's checksum fails
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"not a PNG", "not a picture at all, only words"},
        {"the header alone", bytes.substr(0, 33)},
        {"cut short in its data", bytes.substr(0, bytes.size() - 30)},
        {"a damaged data chunk", flipped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / "damaged.png").string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        EXPECT_FALSE(vx::decodeImageFile(path));
        int w = 0, h = 0;
        EXPECT_FALSE(vx::decodeImageFile(path, 0.5f, w, h));
    }
    EXPECT_FALSE(vx::decodeImageFile((dir / "missing.png").string()));
}

}  // namespace
