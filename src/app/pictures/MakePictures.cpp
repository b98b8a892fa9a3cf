// torvex_make_pictures: draws the program's pictures at build time, so the repository holds the
// code that makes them rather than the images.
//
//   torvex_make_pictures [--font-dir <folder>] [--with-layout] <output folder>
//
// writes background.png (the window's background and size), background@2x.png (the same at twice
// the size, for windows drawn at scales above 1), torvex-midi5-<size>.png for each
// icon size and torvex-midi5.png (256 pixels). --with-layout also writes background-layout.png,
// the background with the editor's controls painted over it, to look at. --font-dir names the
// folder of the DejaVu font files (default /usr/share/fonts/truetype/dejavu).
//
// The same fonts and the same JUCE give the same bytes: nothing depends on the time, the
// machine's other fonts or a display.
#include "BackgroundPicture.h"
#include "IconPicture.h"
#include "LayoutOverlay.h"
#include "PictureFonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <stdexcept>

namespace
{

constexpr const char* defaultFontDir = "/usr/share/fonts/truetype/dejavu";

struct Options
{
    juce::File outputDir;
    juce::File fontDir{defaultFontDir};
    bool withLayout = false;
};

void usage()
{
    std::cerr << "usage: torvex_make_pictures [--font-dir <folder>] [--with-layout] <output folder>\n";
}

// Returns false (after a message) for a command line it does not understand.
bool parse(int argc, char* argv[], Options& options)
{
    juce::String output;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg = juce::CharPointer_UTF8(argv[i]);
        if (arg == "--with-layout")
            options.withLayout = true;
        else if (arg == "--font-dir" && i + 1 < argc)
            options.fontDir =
                juce::File::getCurrentWorkingDirectory().getChildFile(juce::CharPointer_UTF8(argv[++i]));
        else if (arg.startsWith("-") || output.isNotEmpty())
            return false;
        else
            output = arg;
    }
    if (output.isEmpty())
        return false;
    options.outputDir = juce::File::getCurrentWorkingDirectory().getChildFile(output);
    return true;
}

// Writes through a temporary file, so an interrupted run never leaves half a picture behind.
void writePng(const juce::Image& image, const juce::File& file)
{
    juce::TemporaryFile temp(file);
    {
        juce::FileOutputStream out(temp.getFile());
        juce::PNGImageFormat png;
        if (out.failedToOpen() || !png.writeImageToStream(image, out))
            throw std::runtime_error("cannot write \"" + temp.getFile().getFullPathName().toStdString() +
                                     "\"");
        out.flush();
        if (out.getStatus().failed())
            throw std::runtime_error("cannot write \"" + temp.getFile().getFullPathName().toStdString() +
                                     "\": " + out.getStatus().getErrorMessage().toStdString());
    }
    if (!temp.overwriteTargetFileWithTemporary())
        throw std::runtime_error("cannot replace \"" + file.getFullPathName().toStdString() + "\"");
}

void makePictures(const Options& options)
{
    const PictureFonts fonts(options.fontDir);

    if (!options.outputDir.createDirectory())
        throw std::runtime_error("cannot create the folder \"" +
                                 options.outputDir.getFullPathName().toStdString() + "\"");

    const auto background = BackgroundPicture::draw(fonts);
    const auto problems = BackgroundPicture::findDarkSpotsUnderControls(background);
    if (!problems.isEmpty())
        throw std::runtime_error("the background is dark under controls:\n" +
                                 problems.joinIntoString("\n").toStdString());
    writePng(background, options.outputDir.getChildFile("background.png"));
    writePng(BackgroundPicture::draw(fonts, 2), options.outputDir.getChildFile("background@2x.png"));

    for (const int size : IconPicture::sizes)
    {
        const auto icon = IconPicture::draw(size, fonts);
        writePng(icon, options.outputDir.getChildFile("torvex-midi5-" + juce::String(size) + ".png"));
        if (size == IconPicture::mainSize)
            writePng(icon, options.outputDir.getChildFile("torvex-midi5.png"));
    }

    if (options.withLayout)
        writePng(LayoutOverlay::draw(background), options.outputDir.getChildFile("background-layout.png"));
}

} // namespace

int main(int argc, char* argv[])
{
    Options options;
    if (!parse(argc, argv, options))
    {
        usage();
        return 2;
    }

    // The message manager and the typeface cache that JUCE's graphics expect; opens no display.
    juce::ScopedJuceInitialiser_GUI juceGui;
    try
    {
        makePictures(options);
    }
    catch (const std::exception& e)
    {
        std::cerr << "torvex_make_pictures: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
