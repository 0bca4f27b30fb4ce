// SPDX-License-Identifier: GPL-3.0-or-later
#include "png_read.h"

#include <png.h>

#include <cstdio>
#include <cstring>

// Decodes a PNG with libpng's simplified API and widens its bytes to the int pixels of Rgb; *img
// is written only after the whole decode has succeeded.
bool ReadPng(const std::string &path, PngImage *img)
{
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // Set before sizing the buffer: RGB takes 3 bytes a pixel, so 2 x 2 needs 12.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> buf(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, buf.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    img->w = static_cast<int>(image.width);
    img->h = static_cast<int>(image.height);
    img->px.resize(static_cast<size_t>(img->w) * img->h);
    for (size_t i = 0; i < img->px.size(); ++i)
        img->px[i] = {buf[3 * i], buf[3 * i + 1], buf[3 * i + 2]};
    return true;
}
