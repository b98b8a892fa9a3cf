#pragma once

#include <cstddef>
#include <cstdint>

// The check every picture file passes before a decoder of JUCE sees it.
//
// JUCE 7.0.5 as Debian builds it (on the system's libpng) cannot survive a damaged picture: its
// PNG error handler returns to libpng instead of jumping back, so any read error (a cut file, a
// bad checksum, a size it cannot allocate) ends the program, and its GIF reader crashes on a cut
// file as well. The program's pictures are PNG files, so it reads nothing else, and only a PNG
// that libpng reads here completely, rows and end included, within the size limit below.
namespace PictureCheck
{

// The largest side, in pixels, of a picture the program decodes (4096 x 4096 takes 64 MiB as
// ARGB, and JUCE holds the picture twice while decoding it).
constexpr int MaxSide = 4096;
// The largest picture file read into memory.
constexpr std::int64_t MaxFileSize = 64 * 1024 * 1024;

// True when the size bytes at data are a PNG that libpng decodes without an error and whose
// width and height are 1 to MaxSide; width and height then receive its size (else unchanged).
bool isSoundPng(const void* data, std::size_t size, int& width, int& height);

} // namespace PictureCheck
