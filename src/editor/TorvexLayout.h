#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vn
{

// The editor's one window layout, as data: every control of the panel with its place, texts,
// font and look. The JUCE panel builds its controls from it, the picture generator leaves the
// controls' rectangles free and draws them over the background for looking, the end-to-end tests
// click at its rectangles, and the web page gets it as JSON made at build time. No JUCE here.

// The selectors the editor core answers for. Step selectors are consecutive: Step1 + i is step
// i + 1.
enum TorvexSelectorId : int
{
    SelProgram = 0,
    SelProgramType,
    SelStepCount,
    SelBaseSetting,
    SelDuration,
    SelStep1,
    SelStep16 = SelStep1 + 15,
    SelMidiChannel,
    SelOutputType,
    SelLoopPortamentoRate,
    SelStepPortamentoRate,
    SelCount,
    SelNone = -1,
};

enum class TorvexControlKind
{
    PortSelector, // the MIDI output port selector (its items come from the MIDI layer)
    Button,
    Selector, // one of the core's selectors (TorvexSelectorId)
    Label,
    SmallLabel,
    Link, // the footer's link to the user guide, over the link-text label
};

enum class TorvexTextAlign
{
    Left,  // vertically centred, left
    Right, // vertically centred, right
};

// One control, in panel pixels (the panel is the window's content).
struct TorvexControlLayout
{
    TorvexControlKind kind;
    // Unique and stable: "open", "save", "send", "port", "program", "programType", "stepCount",
    // "baseSetting", "baseSettingLabel", "duration", "durationLabel", "step1" .. "step16",
    // "step1Label" .. "step16Label", "midiChannel", "midiChannelLabel", "outputType",
    // "outputTypeLabel", "loopPortamentoRate", "stepPortamentoRate", "footerTitle", "linkText",
    // "copyright", "link".
    std::string name;
    int x, y, width, height;
    // A button's or label's text; a selector's text while nothing is selected ("" for most).
    std::string text;
    std::string tooltip;
    // What a screen reader calls the control ("" where the text says it).
    std::string title;
    TorvexTextAlign align;
    // The core's selector for kind Selector; SelNone otherwise.
    int selector;
};

// Every control in creation order (which is also the order they are drawn in): the port selector,
// the three buttons, the selectors and their labels row by row (each step selector before its
// label), the footer labels, then the link. panelWidth is the panel's width (the background
// picture's); the copyright label reaches to 7 pixels short of its right edge. 0 stands for
// TorvexPanelWidth.
std::vector<TorvexControlLayout> TorvexPanelLayout(int panelWidth = 0);

// The control of that name, or null.
const TorvexControlLayout* TorvexFindControl(const std::vector<TorvexControlLayout>& layout, const std::string& name);

// The layout's size: the background picture's, and the panel's when the picture is missing.
inline constexpr int TorvexPanelWidth = 500;
inline constexpr int TorvexPanelHeight = 610;

// The order Tab moves through the controls: row by row, left to right (names as above).
std::vector<std::string> TorvexTabOrder();

// Fonts: JUCE's default monospaced face, plain, at these sizes (points).
inline constexpr float TorvexLabelFontSize = 13.0f;
inline constexpr float TorvexSmallFontSize = 10.0f;

// Colours, 0xAARRGGBB.
namespace TorvexColours
{
inline constexpr uint32_t SelectorBackground = 0xFF999999;         // RGB 153, 153, 153
inline constexpr uint32_t SelectorDisabledBackground = 0xFFBFBFBF; // RGB 191, 191, 191
inline constexpr uint32_t SelectorButton = 0xFFBFBFBF;
inline constexpr uint32_t SelectorArrow = 0xFF999999;
inline constexpr uint32_t SelectorOutline = 0x00000000; // transparent black
inline constexpr uint32_t Button = 0xFFBFBFBF;
inline constexpr uint32_t ButtonOn = 0xFF999999;
inline constexpr uint32_t Text = 0xFF000000;
inline constexpr uint32_t LabelBackground = 0x00000000;
inline constexpr uint32_t WindowBackground = 0xFFF0F0F0;
// The frame of the button that has the keyboard focus (the selectors draw their own).
inline constexpr uint32_t FocusFrame = 0xFF285AC8; // RGB 40, 90, 200
} // namespace TorvexColours

// The layout as JSON: {"width":..,"height":..,"fonts":{..},"colours":{..},"controls":[{..}],
// "tabOrder":[..]}. Selector controls carry their selector's number.
std::string TorvexLayoutJson(int panelWidth = 0);

} // namespace Vn
