// The editor's look on JUCE's controls: a selector's pop-up list draws its rows in the
// selector's own font, so the choices read as large as the value shown in the selector.
#include "TorvexLook.h"

#include <gtest/gtest.h>

namespace
{

// The rows of image that hold ink darker than mid-grey: {first, last}, or {-1, -1} for none.
std::pair<int, int> inkRows(const juce::Image& image)
{
    int first = -1, last = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getPerceivedBrightness() < 0.5f)
            {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
    return {first, last};
}

} // namespace

TEST(TorvexLookTest, ASelectorsPopupRowsUseTheSelectorsFont)
{
    TorvexLook::LookAndFeel look;
    const juce::String text = "Hg Flat 2nd";
    // The editor's selectors are 15 pixels high (the port selector 19).
    for (const int height : {15, 19})
    {
        SCOPED_TRACE(height);
        juce::ComboBox box;
        box.setLookAndFeel(&look);
        box.setSize(200, height);
        const juce::Font boxFont = look.getComboBoxFont(box);

        // The text as the selector's label draws it.
        juce::Image shown(juce::Image::RGB, 200, height - 2, true);
        {
            juce::Graphics g(shown);
            g.fillAll(juce::Colours::white);
            g.setColour(juce::Colours::black);
            g.setFont(boxFont);
            g.drawText(text, shown.getBounds(), juce::Justification::centredLeft, false);
        }

        // The same text as a row of the selector's pop-up list, at the height the list gives it.
        juce::PopupMenu::Item item(text);
        item.itemID = 1;
        // The list's rows are as high as the selector's text label, which the look places in the box.
        juce::Label label;
        look.positionComboBoxText(box, label);
        const int rowHeight = label.getHeight();
        const juce::PopupMenu::Options options = look.getOptionsForComboBoxPopupMenu(box, label);
        EXPECT_EQ(options.getStandardItemHeight(), rowHeight);
        int idealWidth = 0, idealHeight = 0;
        look.getIdealPopupMenuItemSizeWithOptions(text, false, rowHeight, idealWidth, idealHeight, options);
        EXPECT_EQ(idealHeight, rowHeight);
        EXPECT_GE(idealWidth, boxFont.getStringWidth(text));
        juce::Image row(juce::Image::RGB, 200, rowHeight, true);
        {
            juce::Graphics g(row);
            g.fillAll(juce::Colours::white);
            look.drawPopupMenuItemWithOptions(g, row.getBounds(), false, item, options);
        }

        const auto shownInk = inkRows(shown);
        const auto rowInk = inkRows(row);
        ASSERT_GE(shownInk.first, 0);
        ASSERT_GE(rowInk.first, 0);
        EXPECT_EQ(rowInk.second - rowInk.first, shownInk.second - shownInk.first)
            << "the row's text is " << rowInk.second - rowInk.first + 1 << " pixels high, the selector's "
            << shownInk.second - shownInk.first + 1;
        box.setLookAndFeel(nullptr);
    }
}
