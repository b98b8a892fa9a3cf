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
                std::size_t& rowBytes, int& passes)
{
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    png_read_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    rowBytes = png_get_rowbytes(png, info);
    return true;
}

bool readRows(png_structp png, png_infop info, png_bytep row, png_uint_32 height, int passes)
{
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, row, nullptr);
    png_read_end(png, info);
    return true;
}

} // namespace

bool isSoundPng(const void* data, std::size_t size, int& width, int& height)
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
    int passes = 1;
    bool sound = readHeader(png, info, w, h, rowBytes, passes) && w >= 1 && h >= 1 && w <= MaxSide &&
                 h <= MaxSide && rowBytes > 0;
    if (sound)
    {
        std::vector<png_byte> row(rowBytes);
        sound = readRows(png, info, row.data(), h, passes);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (sound)
    {
        width = static_cast<int>(w);
        height = static_cast<int>(h);
    }
    return sound;
}

} // namespace PictureCheck
