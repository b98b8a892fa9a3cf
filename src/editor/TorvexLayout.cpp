/*
 * Builds the editor panel's control list from fixed pixel coordinates and writes that list, with
 * the fonts, colours and tab order, as one JSON text. Small helpers fill in the fields that labels
 * and selectors have in common, and the panel function appends the controls in drawing order. The
 * JSON writer calls the panel function and the tab order itself, so its output follows them
 * without a second copy of the data. Nothing is kept between calls. Control names are the tie
 * between the list and the tab order, so a renamed control must be changed in both.
 */
#include "TorvexLayout.h"

#include "TorvexTexts.h"

#include <cstdio>

namespace Vn
{

namespace
{

// Step row i starts at 212 + 19 * i, so the sixteenth starts at 497 and ends at 512, above the
// MIDI channel row at 535. A larger pitch has to fit in that gap.
constexpr int kStepRowTop = 212;
constexpr int kStepRowPitch = 19;
constexpr int kRowHeight = 15;

// A label beside a selector ends 5 pixels before it.
TorvexControlLayout labelBefore(const std::string& name, int x, int y, int selectorX, const char* text,
                                TorvexTextAlign align)
{
    // The width follows from the selector's left edge: a label at 24 beside a selector at 128 gets
    // 128 - 5 - 24 = 99. x must lie more than 5 pixels left of selectorX.
    return {TorvexControlKind::Label, name, x, y, selectorX - 5 - x, kRowHeight, text, "", "", align, SelNone};
}

TorvexControlLayout selector(const std::string& name, int x, int y, int width, int sel, const char* title,
                             const char* nothingText = "")
{
    // The values go in by position. Text, tooltip and title are all strings, so swapping two of
    // them would still compile.
    return {TorvexControlKind::Selector, name, x, y, width, kRowHeight, nothingText, "", title,
            TorvexTextAlign::Left, sel};
}

// fmt must hold exactly one int conversion. snprintf cuts the result at 63 characters rather than
// overrunning the buffer.
std::string format(const char* fmt, int n)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, fmt, n);
    return buffer;
}

void appendJsonString(std::string& out, const std::string& s)
{
    out += '"';
    // Reading the bytes as unsigned keeps those from 0x80 up out of the control character test
    // below, so UTF-8 sequences pass through unchanged.
    for (unsigned char c : s)
    {
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += static_cast<char>(c);
        }
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20)
        {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        }
        else
            out += static_cast<char>(c);
    }
    out += '"';
}

const char* kindName(TorvexControlKind kind)
{
    switch (kind)
    {
    case TorvexControlKind::PortSelector:
        return "portSelector";
    case TorvexControlKind::Button:
        return "button";
    case TorvexControlKind::Selector:
        return "selector";
    case TorvexControlKind::Label:
        return "label";
    case TorvexControlKind::SmallLabel:
        return "smallLabel";
    case TorvexControlKind::Link:
        return "link";
    }
    return "";
}

} // namespace

std::vector<TorvexControlLayout> TorvexPanelLayout(int panelWidth)
{
    namespace T = TorvexTexts;
    const TorvexTextAlign left = TorvexTextAlign::Left;
    const TorvexTextAlign right = TorvexTextAlign::Right;
    const int width = panelWidth > 0 ? panelWidth : TorvexPanelWidth;

    std::vector<TorvexControlLayout> c;
    c.push_back({TorvexControlKind::PortSelector, "port", 131, 18, 215, 19, "", T::PortTooltip, T::PortSelectorName,
                 left, SelNone});
    c.push_back({TorvexControlKind::Button, "open", 34, 15, 81, 25, T::OpenText, T::OpenTooltip, "", left, SelNone});
    c.push_back({TorvexControlKind::Button, "save", 34, 50, 81, 25, T::SaveText, T::SaveTooltip, "", left, SelNone});
    c.push_back({TorvexControlKind::Button, "send", 131, 50, 215, 25, T::SendText, T::SendTooltip, "", left, SelNone});

    c.push_back(selector("program", 24, 109, 114, SelProgram, T::ProgramTitle));
    c.push_back(selector("programType", 24, 131, 184, SelProgramType, T::ProgramTypeTitle));
    c.push_back(selector("stepCount", 277, 131, 99, SelStepCount, T::StepCountTitle));
    c.push_back(selector("baseSetting", 128, 163, 254, SelBaseSetting, T::BaseSettingTitle, T::NotApplicable));
    c.push_back(labelBefore("baseSettingLabel", 24, 163, 128, T::BaseSettingLabel, right));
    c.push_back(selector("duration", 128, 184, 60, SelDuration, T::DurationTitle, T::NotAvailable));
    c.push_back(labelBefore("durationLabel", 24, 184, 128, T::DurationLabel, right));
    for (int i = 0; i < 16; ++i)
    {
        const int y = kStepRowTop + kStepRowPitch * i;
        const std::string n = std::to_string(i + 1);
        // SelStep1 + i relies on the step ids being consecutive: i = 15 gives SelStep16. Names and
        // texts count from 1, hence i + 1 there.
        TorvexControlLayout step = selector("step" + n, 105, y, 354, SelStep1 + i, "");
        step.title = format(T::StepTitleFormat, i + 1);
        c.push_back(step);
        TorvexControlLayout label = labelBefore("step" + n + "Label", 39, y, 105, "", left);
        label.text = format(T::StepLabelFormat, i + 1);
        c.push_back(label);
    }
    c.push_back(selector("midiChannel", 217, 535, 46, SelMidiChannel, T::MidiChannelTitle));
    c.push_back(labelBefore("midiChannelLabel", 24, 535, 217, T::MidiChannelLabel, left));
    c.push_back(selector("outputType", 119, 555, 144, SelOutputType, T::OutputTypeTitle));
    c.push_back(labelBefore("outputTypeLabel", 24, 555, 119, T::OutputTypeLabel, left));
    c.push_back(selector("loopPortamentoRate", 283, 535, 202, SelLoopPortamentoRate, T::LoopPortamentoRateTitle));
    c.push_back(selector("stepPortamentoRate", 283, 555, 202, SelStepPortamentoRate, T::StepPortamentoRateTitle));

    c.push_back({TorvexControlKind::SmallLabel, "footerTitle", 7, 580, 250, 24, T::FooterTitle, "", "", left, SelNone});
    c.push_back({TorvexControlKind::SmallLabel, "linkText", 267, 580, 130, 24, T::LinkText, "", "", left, SelNone});
    // The right edge is 280 + width - 287, which is width - 7: at width 500 the label is 213 wide
    // and ends at 493.
    c.push_back({TorvexControlKind::SmallLabel, "copyright", 280, 580, width - 287, 24, T::Copyright, "", "", right,
                 SelNone});
    c.push_back({TorvexControlKind::Link, "link", 267, 580, 130, 24, "", "", T::LinkText, left, SelNone});
    return c;
}

// The result points into the caller's vector. It dangles once that vector is changed or destroyed,
// so don't pass a temporary list and keep the pointer.
const TorvexControlLayout* TorvexFindControl(const std::vector<TorvexControlLayout>& layout, const std::string& name)
{
    for (const TorvexControlLayout& c : layout)
        if (c.name == name)
            return &c;
    return nullptr;
}

std::vector<std::string> TorvexTabOrder()
{
    // This differs from the creation order, where port comes first and outputType precedes
    // loopPortamentoRate. Labels are left out, which leaves 30 names.
    std::vector<std::string> order = {"open", "port", "save", "send", "program", "programType", "stepCount",
                                      "baseSetting", "duration"};
    for (int i = 1; i <= 16; ++i)
        order.push_back("step" + std::to_string(i));
    for (const char* name : {"midiChannel", "loopPortamentoRate", "outputType", "stepPortamentoRate", "link"})
        order.push_back(name);
    return order;
}

std::string TorvexLayoutJson(int panelWidth)
{
    // Resolved here as well because the JSON states the width before the controls; the resolved
    // value is then passed on, so both agree.
    const int width = panelWidth > 0 ? panelWidth : TorvexPanelWidth;
    std::string out = "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(TorvexPanelHeight);
    // The casts make the sizes print as 13 and 10 instead of 13.000000; a fractional size would
    // lose its fraction.
    out += ",\"fonts\":{\"label\":" + std::to_string(static_cast<int>(TorvexLabelFontSize)) +
           ",\"small\":" + std::to_string(static_cast<int>(TorvexSmallFontSize)) + "}";
    out += ",\"colours\":{";
    const std::pair<const char*, uint32_t> colours[] = {
        {"selectorBackground", TorvexColours::SelectorBackground},
        {"selectorDisabledBackground", TorvexColours::SelectorDisabledBackground},
        {"selectorButton", TorvexColours::SelectorButton},
        {"selectorArrow", TorvexColours::SelectorArrow},
        {"button", TorvexColours::Button},
        {"buttonOn", TorvexColours::ButtonOn},
        {"text", TorvexColours::Text},
        {"windowBackground", TorvexColours::WindowBackground},
        {"focusFrame", TorvexColours::FocusFrame},
    };
    bool first = true;
    for (const auto& [name, argb] : colours)
    {
        char buffer[16];
        // The mask drops the alpha byte, so 0xFF285AC8 becomes #285ac8. A transparent colour added
        // to this list would come out as an opaque one.
        std::snprintf(buffer, sizeof buffer, "#%06x", static_cast<unsigned>(argb & 0xFFFFFF));
        out += first ? "" : ",";
        first = false;
        appendJsonString(out, name);
        out += ':';
        appendJsonString(out, buffer);
    }
    out += "},\"controls\":[";
    first = true;
    for (const TorvexControlLayout& c : TorvexPanelLayout(width))
    {
        out += first ? "{" : ",{";
        first = false;
        out += "\"kind\":";
        appendJsonString(out, kindName(c.kind));
        out += ",\"name\":";
        appendJsonString(out, c.name);
        out += ",\"x\":" + std::to_string(c.x) + ",\"y\":" + std::to_string(c.y) + ",\"width\":" +
               std::to_string(c.width) + ",\"height\":" + std::to_string(c.height);
        out += ",\"text\":";
        appendJsonString(out, c.text);
        out += ",\"tooltip\":";
        appendJsonString(out, c.tooltip);
        out += ",\"title\":";
        appendJsonString(out, c.title);
        out += ",\"align\":";
        appendJsonString(out, c.align == TorvexTextAlign::Right ? "right" : "left");
        // The test is against SelNone (-1), not zero, because SelProgram is 0 and must still be
        // written.
        if (c.selector != SelNone)
            out += ",\"selector\":" + std::to_string(c.selector);
        out += "}";
    }
    out += "],\"tabOrder\":[";
    first = true;
    for (const std::string& name : TorvexTabOrder())
    {
        out += first ? "" : ",";
        first = false;
        appendJsonString(out, name);
    }
    out += "]}";
    return out;
}

} // namespace Vn
