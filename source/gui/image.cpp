#include "gui/image.h"

#include <stb_image.h>

void StbImageFree::operator()(unsigned char* pixels) const {
    stbi_image_free(pixels);
}

RgbaImage loadRgbaImage(const char* path) {
    RgbaImage image;
    int channels = 0;
    image.pixels.reset(stbi_load(path, &image.width, &image.height, &channels, 4));
    if (!image.pixels) {
        image.width = 0;
        image.height = 0;
    }
    return image;
}
