// The program's PNG decoder: every kind of sound PNG passes with its size and JUCE's pixels,
// damaged bytes and sizes beyond the limit do not.
#include "JuceUtils.h"
#include "PictureCheck.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<std::uint8_t>;

// The name of a PNG's pixel data chunk, which the damage test searches for to find the compressed
// rows. There is no zero after the four letters, so its end is kIdat + 4.
const std::uint8_t kIdat[] = {'I', 'D', 'A', 'T'};

// Two hex digits make one byte, so "8950" gives 0x89 and 0x50. The bound i + 1 < size() leaves an
// odd last digit out and holds for an empty string as well, where size() - 1 would wrap round.
Bytes fromHex(const std::string& hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Small pictures of the kinds JUCE's own writer does not make, 8 x 8 each.
const char* const kInterlacedRgb =
    "89504e470d0a1a0a0000000d49484452000000080000000808020000013c6a194a000000454944415408d775cbc10d80201404d1"
    "f7134ba1182cc6626c067aa199efc98009ce6db23b12495c6e44625a53bd4431a6a4c9d197dbd19d3fcd50ecf8242b51b5fd40"
    "6e870723060f03dace16440000000049454e44ae426082";
const char* const kGreyAlpha16 =
    "89504e470d0a1a0a0000000d4948445200000008000000081006000000949f62c8000000454944415428cf63fc0f050c640296"
    "3b7977f2eee491ab9d818171dbed6db7b7dd1e4017b0dccebd9d7b3b97022f78aa78aa78aa90ef054695492a9354265160008422"
    "df00009f4b23b20c8a96fa0000000049454e44ae426082";
const char* const kPalette =
    "89504e470d0a1a0a0000000d4948445200000008000000080803000000f3d14eb900000006504c5445c800363600c838c551cb"
    "000000184944415408d76360c00718c1088819194118448101260300029900214510d7190000000049454e44ae426082";
const char* const kOneBitGrey =
    "89504e470d0a1a0a0000000d4948445200000008000000080100000000ec7483260000000c4944415408d7"
    "63f8cf8002013fd007f988f385520000000049454e44ae426082";

// A w x h picture as JUCE's PNG writer makes it (8-bit RGB or ARGB, not interlaced), orange, or
// with every pixel different when varied.
Bytes juceWrittenPng(int w, int h, bool alpha = false, bool varied = false)
{
    juce::Image image(alpha ? juce::Image::ARGB : juce::Image::RGB, w, h, true);
    image.clear(image.getBounds(), juce::Colours::orange);
    // Red grows by 7 per column and green by 5 per row without wrapping at the sizes used (31 x 17
    // at most), so swapped channels, rows or columns show up. With alpha, a 29 x 13 picture runs
    // from 40 to 80: no pixel is opaque, so a mistake in premultiplying cannot hide.
    if (varied)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixelAt(x, y,
                                 juce::Colour(static_cast<juce::uint8>(x * 7), static_cast<juce::uint8>(y * 5),
                                              static_cast<juce::uint8>(x ^ y), static_cast<juce::uint8>(alpha ? 40 + x + y : 255)));
    juce::MemoryOutputStream out;
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // Bytes cannot do.
    EXPECT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
    // The buffer belongs to the stream and goes with it, so the bytes are copied out.
    const auto* data = static_cast<const std::uint8_t*>(out.getData());
    return Bytes(data, data + out.getDataSize());
}

// The picture with the size in its header replaced and the header's checksum made right again, so
// that only the size is wrong: the data behind it holds the rows of the old size.
Bytes withDeclaredSize(Bytes png, std::uint32_t w, std::uint32_t h)
{
    // PNG numbers have their highest byte first: 60000 is 0xEA60 and is written as 00 00 EA 60.
    auto put = [&png](size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            png[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    // The signature takes 8 bytes, the chunk's length 4 and its name 4, so the width is at 16 and
    // the height at 20. Five more header bytes follow, which puts the checksum at 29.
    put(16, w);
    put(20, h);
    // Must come after both sizes are in place, since it covers them. With a stale checksum the
    // picture would be refused for that, and the size would not be what is tested.
    put(29, static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17))); // over "IHDR" and its 13 bytes
    return png;
}

// Both sizes start at -1 and are handed back whatever the result, so a caller can tell whether the
// check wrote them: after a refusal that leaves them alone, -1 comes out.
bool sound(const Bytes& png, int* w = nullptr, int* h = nullptr)
{
    int width = -1;
    int height = -1;
    const bool ok = PictureCheck::isSoundPng(png.data(), png.size(), width, height);
    if (w != nullptr)
        *w = width;
    if (h != nullptr)
        *h = height;
    return ok;
}

} // namespace

TEST(PictureCheckTest, SoundPngsOfEveryKindPassWithTheirSize)
{
    struct Case
    {
        const char* name;
        Bytes png;
        int width, height;
    };
    // The last two cases sit exactly on the limit, and the damage test has their neighbours one
    // pixel beyond it. The other side is 1, so the pictures stay small in memory.
    const Case cases[] = {
        {"JUCE's RGB", juceWrittenPng(500, 610), 500, 610},
        {"JUCE's ARGB", juceWrittenPng(3, 2, true), 3, 2},
        {"interlaced RGB", fromHex(kInterlacedRgb), 8, 8},
        {"16-bit grey and alpha", fromHex(kGreyAlpha16), 8, 8},
        {"palette", fromHex(kPalette), 8, 8},
        {"1-bit grey", fromHex(kOneBitGrey), 8, 8},
        {"as wide as allowed", juceWrittenPng(PictureCheck::MaxSide, 1), PictureCheck::MaxSide, 1},
        {"as high as allowed", juceWrittenPng(1, PictureCheck::MaxSide), 1, PictureCheck::MaxSide},
    };
    for (const Case& c : cases)
    {
        int w = 0;
        int h = 0;
        EXPECT_TRUE(sound(c.png, &w, &h)) << c.name;
        EXPECT_EQ(w, c.width) << c.name;
        EXPECT_EQ(h, c.height) << c.name;
    }
}

// The window shows the pixels decoded here, not JUCE's: for every kind of PNG they must be the
// ones JUCE's own decoder gives for a sound file (channel order, palette, grey, 16 bits,
// interlacing, straight against premultiplied alpha).
TEST(PictureCheckTest, DecodedPicturesHoldTheSamePixelsAsJucesDecoderGives)
{
    struct Case
    {
        const char* name;
        Bytes png;
    };
    const Case cases[] = {
        {"JUCE's RGB", juceWrittenPng(31, 17, false, true)},
        {"JUCE's ARGB", juceWrittenPng(29, 13, true, true)},
        {"interlaced RGB", fromHex(kInterlacedRgb)},
        {"16-bit grey and alpha", fromHex(kGreyAlpha16)},
        {"palette", fromHex(kPalette)},
        {"1-bit grey", fromHex(kOneBitGrey)},
    };
    for (const Case& c : cases)
    {
        // Both decoders get the same bytes, so a difference can come only from the decoding.
        const juce::Image ours = JuceUtils::imageFromPng(c.png.data(), c.png.size());
        const juce::Image juces = juce::ImageFileFormat::loadFrom(c.png.data(), c.png.size());
        ASSERT_TRUE(ours.isValid()) << c.name;
        ASSERT_TRUE(juces.isValid()) << c.name;
        // Fatal, because the loops below use the bounds of one picture to read pixels from both.
        ASSERT_EQ(ours.getBounds(), juces.getBounds()) << c.name;
        // Counts every differing pixel but describes just the first: differing++ is reached only
        // when the colours differ, and it is 0 only once. A wholly wrong picture thus gives one
        // readable message and not hundreds.
        int differing = 0;
        for (int y = 0; y < ours.getHeight(); ++y)
            for (int x = 0; x < ours.getWidth(); ++x)
                if (ours.getPixelAt(x, y) != juces.getPixelAt(x, y) && differing++ == 0)
                    ADD_FAILURE() << c.name << ": at " << x << "," << y << " "
                                  << ours.getPixelAt(x, y).toDisplayString(true) << " instead of "
                                  << juces.getPixelAt(x, y).toDisplayString(true);
        EXPECT_EQ(differing, 0) << c.name;
    }
    EXPECT_FALSE(JuceUtils::imageFromPng(nullptr, 0).isValid());
}

TEST(PictureCheckTest, DamagedOrOversizedPicturesFail)
{
    const Bytes good = juceWrittenPng(40, 30);
    // The first n bytes, with n no larger than the picture.
    auto cut = [&good](size_t n) { return Bytes(good.begin(), good.begin() + static_cast<long>(n)); };
    // Works on a copy, so each case has a single damaged byte. XOR with a value other than zero is
    // sure to change the byte, whatever it held.
    auto flipped = [&good](size_t at)
    {
        Bytes b = good;
        b[at] ^= 0x55;
        return b;
    };
    // The end chunk has no data: length, name and checksum of 4 bytes each make the 12 bytes at
    // the end of the file.
    const size_t iend = good.size() - 12;
    // Past the 4 letters of the name and the 2 bytes of the zlib header, so that the flipped byte
    // lies in the compressed data itself.
    const size_t rows =
        static_cast<size_t>(std::search(good.begin(), good.end(), kIdat, kIdat + 4) - good.begin()) + 6;
    // If the name were not found, search would give the end, and rows would be size + 6: flipping
    // there would write outside the vector.
    ASSERT_LT(rows, iend);
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    // The cuts follow the layout: 8 bytes of signature, then a header chunk of 4 + 4 + 13 + 4 =
    // 25, so 33 ends right behind it and 20 falls between width and height. Byte 30 is the second
    // of the header's checksum. The two pictures one pixel over the limit are otherwise whole, so
    // nothing but the limit can refuse them.
    const Case cases[] = {
        {"empty", {}},
        {"signature only", cut(8)},
        {"cut inside the header", cut(20)},
        {"cut after the header", cut(33)},
        {"cut inside the rows", cut(good.size() / 2)},
        {"cut before the end chunk", cut(iend)},
        {"cut inside the end chunk", cut(good.size() - 2)},
        {"wrong signature", flipped(1)},
        {"header checksum wrong", flipped(30)},
        {"row data damaged", flipped(rows)},
        {"60000 x 60000 declared", withDeclaredSize(good, 60000, 60000)},
        {"one pixel wider than allowed", juceWrittenPng(PictureCheck::MaxSide + 1, 1)},
        {"one pixel higher than allowed", juceWrittenPng(1, PictureCheck::MaxSide + 1)},
        {"more rows declared than held", withDeclaredSize(good, 40, 3000)},
        {"zero width", withDeclaredSize(good, 0, 30)},
        {"GIF",
         fromHex("47494638396108000800f20000ff0000db0024b6004992006d6d00924900b62400db0000ff21f904000000"
                 "00002c000000000800080000031608ba1afe4ec82987bd96e8ad8bff9e218ee2619e6602003b")},
        {"text", Bytes{'<', 's', 'v', 'g', '/', '>'}},
    };
    for (const Case& c : cases)
    {
        // Starts at 0 and not -1, so the -1 expected below must have come through sound.
        int w = 0;
        int h = 0;
        EXPECT_FALSE(sound(c.bytes, &w, &h)) << c.name;
        EXPECT_EQ(w, -1) << c.name << ": the size is left alone";
        EXPECT_EQ(h, -1) << c.name;
    }
    int w = 0;
    // A null pointer with a length that claims data must be refused without reading it. One
    // variable can serve for both sizes because neither is looked at afterwards.
    EXPECT_FALSE(PictureCheck::isSoundPng(nullptr, 100, w, w));
}
