#pragma once

#include "TorvexLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <vector>

// Where the editor panel puts its controls, as the pictures need it. The controls come from the
// editor's layout data (TorvexLayout.h), the one place that places them; what lives here is the
// pictures' own: the bands the background is built from, derived from the controls they hold,
// and the typical texts the overlay shows in the selectors.
namespace PanelGeometry
{

// The picture's size is the window's content size.
inline constexpr int width = Vn::TorvexPanelWidth;
inline constexpr int height = Vn::TorvexPanelHeight;
inline constexpr int stepCount = Vn::SelStep16 - Vn::SelStep1 + 1;

// Every control of the panel, in the panel's creation order, at the picture's width.
const std::vector<Vn::TorvexControlLayout>& controls();

juce::Rectangle<int> bounds(const Vn::TorvexControlLayout& control);
// The bounds of the control of that name; throws std::logic_error for a name the layout lacks.
juce::Rectangle<int> bounds(const std::string& name);

// Step n's selector and label, n in 1 .. stepCount.
juce::Rectangle<int> stepSelector(int n);
juce::Rectangle<int> stepLabel(int n);

// The bands the background is built from, derived from the controls they hold.
struct Bands
{
    int headerBottom;      // a margin below the header's buttons and port selector
    int portSelectorX;     // the header's caption stands above the port selector
    int portSelectorRight; // the header's controls end here
    int left;              // the panel's captions and hairlines start at the controls' left edge
    int programTop;        // the program selector
    int programBottom;     // the duration row ends
    int stepsTop;          // step 1
    int stepsBottom;       // step 16 ends
    int deviceTop;         // the device-wide rows
    int portamentoX;       // the two portamento rate selectors
    int deviceRight;       // ... and where they end
    int footerTop;         // the footer labels
};
const Bands& bands();

// What the overlay shows in a control: a label's or button's own text, a typical item of a
// selector (long ones, to see that they fit).
juce::String sampleText(const Vn::TorvexControlLayout& control);

} // namespace PanelGeometry
