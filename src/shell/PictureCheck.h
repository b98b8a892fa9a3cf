#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The program's one PNG decoder.
//
// JUCE 7.0.5 as Debian builds it (on the system's libpng) cannot survive a damaged picture: its
// PNG error handler returns to libpng instead of jumping back, so any read error (a cut file, a
// bad checksum, a size it cannot allocate) ends the program, and its GIF reader crashes on a cut
// file as well. The program's pictures are PNG files, so it reads nothing else, and no decoder of
// JUCE sees them: a PNG is used only when libpng reads it here completely, rows and end included,
// within the size limit below, and the pixels read here are the ones the window shows.
namespace PictureCheck
{

// The largest side, in pixels, of a picture the program decodes (4096 x 4096 takes 64 MiB as
// ARGB, and JUCE holds the picture twice while decoding it).
constexpr int MaxSide = 4096;
// The largest picture file read into memory.
constexpr std::int64_t MaxFileSize = 64 * 1024 * 1024;

// A decoded picture: rows of width pixels, top row first, without padding. Each pixel is blue,
// green, red (and, with alpha, a straight, not premultiplied, alpha) in that byte order, the
// order of JUCE's pixel formats on this machine.
struct Pixels
{
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    std::vector<std::uint8_t> bytes;

    int bytesPerPixel() const { return hasAlpha ? 4 : 3; }
};

// The pixels of the size bytes at data when they are a PNG that libpng decodes without an error
// and whose width and height are 1 to MaxSide; nothing otherwise.
std::optional<Pixels> decodePng(const void* data, std::size_t size);

// Where decodePngInto writes the pixels: called once, when the header has been read and passes
// the checks, with the picture's size and whether it has alpha; stride holds the packed row length
// (width times 3 or 4) and may be raised to the distance between the caller's rows. Returns the
// first row, or null to decode nothing.
using RowsFor = std::function<std::uint8_t*(int width, int height, bool hasAlpha, std::size_t& stride)>;
// decodePng's decoding, into rows the caller provides (a window's picture memory, say, so the
// pixels are written once). True when the whole picture was decoded; on false the rows may hold
// part of it.
bool decodePngInto(const void* data, std::size_t size, const RowsFor& rowsFor);

// True when decodePng would succeed; width and height then receive the picture's size (else
// unchanged).
bool isSoundPng(const void* data, std::size_t size, int& width, int& height);

} // namespace PictureCheck
