// PNG (and other stb_image formats) decoded to 8-bit RGBA, rows top to
// bottom. A missing or undecodable file gives an empty image.
#pragma once

#include <boost/filesystem/path.hpp>

#include <memory>

struct StbImageFree {
    void operator()(unsigned char* pixels) const;
};

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::unique_ptr<unsigned char, StbImageFree> pixels;

    explicit operator bool() const { return pixels != nullptr; }
};

[[nodiscard]] RgbaImage loadRgbaImage(const boost::filesystem::path& path);
