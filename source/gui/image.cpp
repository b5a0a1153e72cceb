/*
 * Decodes an image file through stb_image, whose own free function must release the pixels.
 */
#include "gui/image.h"

#include "platform/file_open.h"

#include <stb_image.h>

void StbImageFree::operator()(unsigned char* pixels) const {
    stbi_image_free(pixels);
}

RgbaImage loadRgbaImage(const boost::filesystem::path& path) {
    RgbaImage image;
    int channels = 0;
    if (FileHandle file = openFile(path, "rb"))
        image.pixels.reset(
            stbi_load_from_file(file.get(), &image.width, &image.height, &channels, 4));
    // An empty image then reports 0 x 0, whatever the decoder wrote before it failed.
    if (!image.pixels) {
        image.width = 0;
        image.height = 0;
    }
    return image;
}
