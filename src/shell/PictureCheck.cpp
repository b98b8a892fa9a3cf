#include "PictureCheck.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace PictureCheck
{

namespace
{

struct MemoryReader
{
    const png_byte* data;
    std::size_t size;
    std::size_t pos;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t n)
{
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (n > reader->size - reader->pos)
        png_error(png, "the file ends inside the picture");
    std::memcpy(out, reader->data + reader->pos, n);
    reader->pos += n;
}

// libpng's own handlers print to stderr; these stay silent. An error must not return to libpng.
[[noreturn]] void onError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// libpng reports an error by a jump back to the setjmp of these two functions. They hold only
// plain data, which the jump may leave without running a destructor.
bool readHeader(png_structp png, png_infop info, png_uint_32& width, png_uint_32& height,
                std::size_t& rowBytes, int& channels)
{
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    png_read_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    // Whatever the file holds (palette, grey, 16 bits, transparency chunk) comes out as 8-bit
    // blue, green, red and, where the file has any transparency, alpha.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    rowBytes = png_get_rowbytes(png, info);
    channels = png_get_channels(png, info);
    return true;
}

bool readRows(png_structp png, png_infop info, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

} // namespace

bool decodePngInto(const void* data, std::size_t size, const RowsFor& rowsFor)
{
    constexpr std::size_t signatureSize = 8;
    if (data == nullptr || size < signatureSize ||
        png_sig_cmp(static_cast<png_const_bytep>(data), 0, signatureSize) != 0)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
    {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // A larger header is refused by libpng itself, before anything is allocated for the rows.
    png_set_user_limits(png, MaxSide, MaxSide);
    MemoryReader reader{static_cast<const png_byte*>(data), size, 0};
    png_set_read_fn(png, &reader, readFromMemory);

    png_uint_32 w = 0;
    png_uint_32 h = 0;
    std::size_t rowBytes = 0;
    int channels = 0;
    bool decoded = false;
    if (readHeader(png, info, w, h, rowBytes, channels) && w >= 1 && h >= 1 && w <= MaxSide &&
        h <= MaxSide && (channels == 3 || channels == 4) && rowBytes == w * static_cast<std::size_t>(channels))
    {
        std::size_t stride = rowBytes;
        std::uint8_t* first = rowsFor(static_cast<int>(w), static_cast<int>(h), channels == 4, stride);
        if (first != nullptr && stride >= rowBytes)
        {
            std::vector<png_bytep> rows(h);
            for (png_uint_32 y = 0; y < h; ++y)
                rows[y] = first + y * stride;
            decoded = readRows(png, info, rows.data());
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return decoded;
}

std::optional<Pixels> decodePng(const void* data, std::size_t size)
{
    Pixels pixels;
    const bool decoded = decodePngInto(data, size,
                                       [&pixels](int width, int height, bool hasAlpha, std::size_t& stride)
                                       {
                                           pixels.width = width;
                                           pixels.height = height;
                                           pixels.hasAlpha = hasAlpha;
                                           pixels.bytes.resize(stride * static_cast<std::size_t>(height));
                                           return pixels.bytes.data();
                                       });
    if (!decoded)
        return std::nullopt;
    return pixels;
}

bool isSoundPng(const void* data, std::size_t size, int& width, int& height)
{
    const std::optional<Pixels> pixels = decodePng(data, size);
    if (!pixels)
        return false;
    width = pixels->width;
    height = pixels->height;
    return true;
}

} // namespace PictureCheck
