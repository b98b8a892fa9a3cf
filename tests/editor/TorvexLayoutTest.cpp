/*
 * Checks the panel's control table on its own and then against the JSON made from it. The first
 * test walks the table for unique names, bounds, overlaps, label spacing, step rows and tab order.
 * The second parses the JSON with a small recursive-descent reader defined here and compares it
 * with the table control by control. A parse fault or a missing member is thrown as an exception,
 * which gtest reports as a failure of the running test. The two tests share no state; each builds
 * its own tables.
 */
#include "TorvexLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Vn;

namespace
{

// Used both for the overlap check and for the expected tab order, so a new control kind counts as
// clickable and tabbable unless it is excluded here.
bool isInteractive(const TorvexControlLayout& c)
{
    return c.kind != TorvexControlKind::Label && c.kind != TorvexControlKind::SmallLabel;
}

// Edges that merely touch do not overlap, because the comparisons are strict: with a at x 0, width
// 10, and b at x 10, the test 10 < 0 + 10 fails.
bool overlap(const TorvexControlLayout& a, const TorvexControlLayout& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// A JSON reader just strict enough to hold the layout's JSON to the grammar (RFC 8259): values,
// string escapes, numbers, no trailing text. Throws std::runtime_error at the first fault.
struct Json
{
    // Tells which of the fields below is filled; the others keep their defaults. A Bool stores no
    // value, so true and false read alike.
    enum class Type
    {
        Null,
        Bool,
        Number,
        String,
        Array,
        Object
    } type = Type::Null;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> members;

    // Unlike std::map's operator[], this never inserts: an absent key, or a value that is no
    // object, throws. A chain such as json["fonts"]["label"] therefore stops at the first missing
    // level instead of comparing a default 0. The reference points into this object, which must
    // outlive it.
    const Json& operator[](const std::string& key) const
    {
        const auto it = members.find(key);
        if (type != Type::Object || it == members.end())
            throw std::runtime_error("no member \"" + key + "\"");
        return it->second;
    }
};

// All methods move the one shared position forward through the text and never back. Each leaves it
// just after what it consumed, so the next can carry on from there.
class JsonReader
{
public:
    // The returned tree holds copies of the text, so passing a temporary string is fine. The check
    // after the value is what refuses "[1] 2".
    static Json parse(const std::string& s)
    {
        JsonReader r(s);
        Json v = r.value();
        r.skipSpace();
        if (r.pos != s.size())
            r.fault("text after the value");
        return v;
    }

private:
    explicit JsonReader(const std::string& s) : s(s) {}

    // The offset is where reading stopped, which for a raw control character is one past it, since
    // string() has already stepped over it.
    [[noreturn]] void fault(const std::string& what) const
    {
        throw std::runtime_error(what + " at offset " + std::to_string(pos));
    }
    void skipSpace()
    {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r'))
            ++pos;
    }
    void expect(char c)
    {
        skipSpace();
        if (pos >= s.size() || s[pos] != c)
            fault(std::string("expected '") + c + "'");
        ++pos;
    }
    // On a mismatch only white space has been skipped, so callers can try one word after another.
    // A remainder shorter than the word simply compares unequal, also at the very end of the text.
    bool take(const std::string& word)
    {
        skipSpace();
        if (s.compare(pos, word.size(), word) != 0)
            return false;
        pos += word.size();
        return true;
    }

    std::string string()
    {
        expect('"');
        std::string out;
        while (true)
        {
            if (pos >= s.size())
                fault("unterminated string");
            // Unsigned, so that UTF-8 bytes from 0x80 up are kept; as negative chars they would
            // fall below 0x20 and be refused as control characters.
            const unsigned char c = static_cast<unsigned char>(s[pos++]);
            if (c == '"')
                return out;
            if (c < 0x20)
                fault("raw control character in a string");
            if (c != '\\')
            {
                out += static_cast<char>(c);
                continue;
            }
            if (pos >= s.size())
                fault("unterminated escape");
            const char e = s[pos++];
            // The two strings run in parallel: the escape letter's index in the first picks the
            // character from the second. For \n, 'n' is at index 5, and index 5 of the second is
            // the line feed.
            const std::string simple = "\"\\/bfnrt", meaning = "\"\\/\b\f\n\r\t";
            if (const auto i = simple.find(e); i != std::string::npos)
                out += meaning[i];
            else if (e == 'u' && pos + 4 <= s.size() &&
                     std::all_of(s.begin() + static_cast<long>(pos), s.begin() + static_cast<long>(pos) + 4,
                                 [](char h) { return std::isxdigit(static_cast<unsigned char>(h)) != 0; }))
            {
                const unsigned code = static_cast<unsigned>(std::stoul(s.substr(pos, 4), nullptr, 16));
                if (code >= 0x80)
                    fault("\\u escape beyond ASCII (not used by the layout)");
                out += static_cast<char>(code);
                pos += 4;
            }
            else
                fault("bad escape");
        }
    }

    // Chooses the kind of value by its first character without consuming it. Objects and arrays
    // step over their bracket themselves, while string() expects to find the opening quote still
    // there.
    Json value()
    {
        skipSpace();
        if (pos >= s.size())
            fault("missing value");
        Json v;
        const char c = s[pos];
        if (c == '{')
        {
            v.type = Json::Type::Object;
            ++pos;
            if (take("}"))
                return v;
            // Every comma must be followed by another member, so in {"a":1,} the call to string()
            // meets '}' and faults.
            do
            {
                const std::string key = string();
                expect(':');
                // emplace does not overwrite an existing key; its false result is how a repeated
                // member is noticed.
                if (!v.members.emplace(key, value()).second)
                    fault("duplicate key \"" + key + "\"");
            } while (take(","));
            expect('}');
        }
        else if (c == '[')
        {
            v.type = Json::Type::Array;
            ++pos;
            if (take("]"))
                return v;
            do
                v.items.push_back(value());
            while (take(","));
            expect(']');
        }
        else if (c == '"')
        {
            v.type = Json::Type::String;
            v.text = string();
        }
        else if (take("true") || take("false"))
            v.type = Json::Type::Bool;
        else if (take("null"))
            v.type = Json::Type::Null;
        else
        {
            const size_t start = pos;
            if (pos < s.size() && s[pos] == '-')
                ++pos;
            // Also the end of the line for unknown words, which have no digit here. A zero
            // followed by a digit is refused, with or without a minus: 01 and -01 both fault.
            if (pos >= s.size() || !std::isdigit(static_cast<unsigned char>(s[pos])) ||
                (s[pos] == '0' && pos + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[pos + 1]))))
                fault("bad value");
            while (pos < s.size() && (std::isdigit(static_cast<unsigned char>(s[pos])) || s[pos] == '.' ||
                                      s[pos] == 'e' || s[pos] == 'E' || s[pos] == '+' || s[pos] == '-'))
                ++pos;
            v.type = Json::Type::Number;
            v.number = std::stod(s.substr(start, pos - start));
        }
        return v;
    }

    // Only a reference: the text must outlive the reader, which parse() ensures by keeping the
    // reader local.
    const std::string& s;
    size_t pos = 0;
};

} // namespace

// The rules the panel, the pictures and the end-to-end scripts rely on when they place, draw and
// click the controls by this table.
TEST(TorvexLayoutTest, ControlsFormOneConsistentWindow)
{
    const std::vector<TorvexControlLayout> layout = TorvexPanelLayout();

    std::set<std::string> names;
    std::vector<int> timesSelected(SelCount, 0);
    for (const TorvexControlLayout& c : layout)
    {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(names.insert(c.name).second) << "name used twice";
        // Compares addresses: the lookup must return the element inside the vector it was given,
        // and with a repeated name one of the two would fail.
        EXPECT_EQ(TorvexFindControl(layout, c.name), &c);
        EXPECT_GT(c.width, 0);
        EXPECT_GT(c.height, 0);
        EXPECT_GE(c.x, 0);
        EXPECT_GE(c.y, 0);
        EXPECT_LE(c.x + c.width, TorvexPanelWidth);
        EXPECT_LE(c.y + c.height, TorvexPanelHeight);
        if (c.kind == TorvexControlKind::Selector)
        {
            // These two must be ASSERTs, because the value indexes timesSelected just below.
            ASSERT_GE(c.selector, 0);
            ASSERT_LT(c.selector, SelCount);
            ++timesSelected[static_cast<size_t>(c.selector)];
        }
        else
            EXPECT_EQ(c.selector, SelNone);
    }
    // Exactly one control per selector: 0 means one cannot be reached from the panel, 2 that it is
    // placed twice.
    for (int sel = 0; sel < SelCount; ++sel)
        EXPECT_EQ(timesSelected[static_cast<size_t>(sel)], 1) << "selector " << sel;
    EXPECT_EQ(TorvexFindControl(layout, "nothing"), nullptr);

    // A click at a control's centre (as the end-to-end scripts click) reaches that control only.
    for (size_t i = 0; i < layout.size(); ++i)
        for (size_t j = i + 1; j < layout.size(); ++j)
            if (isInteractive(layout[i]) && isInteractive(layout[j]))
            {
                EXPECT_FALSE(overlap(layout[i], layout[j])) << layout[i].name << " and " << layout[j].name;
            }

    // A label beside a selector shares its row and ends 5 pixels before it.
    const std::vector<std::string> labelled = {"baseSetting", "duration", "midiChannel", "outputType"};
    std::vector<std::string> withLabels = labelled;
    for (int n = 1; n <= 16; ++n)
        withLabels.push_back("step" + std::to_string(n));
    for (const std::string& name : withLabels)
    {
        SCOPED_TRACE(name);
        const TorvexControlLayout* sel = TorvexFindControl(layout, name);
        const TorvexControlLayout* label = TorvexFindControl(layout, name + "Label");
        ASSERT_NE(sel, nullptr);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->kind, TorvexControlKind::Label);
        // For example, a label at x 10 that is 100 wide needs its selector at x 115.
        EXPECT_EQ(label->x + label->width + 5, sel->x);
        EXPECT_EQ(label->y, sel->y);
        EXPECT_EQ(label->height, sel->height);
    }

    // Step n is selector SelStep1 + n - 1, on rows 19 pixels apart; step 16 ends at y 512, where
    // the background's steps panel ends.
    for (int n = 1; n <= 16; ++n)
    {
        const TorvexControlLayout* step = TorvexFindControl(layout, "step" + std::to_string(n));
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(step->selector, SelStep1 + n - 1) << n;
        if (n > 1)
        {
            // The previous step needs no null check, as the pass before this one has asserted it.
            // Fifteen gaps of 19 put step 1 exactly 285 pixels above step 16.
            EXPECT_EQ(step->y - TorvexFindControl(layout, "step" + std::to_string(n - 1))->y, 19) << n;
        }
        if (n == 16)
        {
            EXPECT_EQ(step->y + step->height, 512);
        }
    }

    // Tab reaches every control a user can operate, each once, and nothing else.
    std::multiset<std::string> tabbed;
    // Multisets ignore the order but keep duplicates, so a name listed twice in the tab order
    // shows up as a difference.
    for (const std::string& name : TorvexTabOrder())
        tabbed.insert(name);
    std::multiset<std::string> operable;
    for (const TorvexControlLayout& c : layout)
        if (isInteractive(c))
            operable.insert(c.name);
    EXPECT_EQ(tabbed, operable);
    EXPECT_EQ(TorvexTabOrder().front(), "open");

    // The narrowest window the layout is made for, 485 x 604, holds every control; the copyright
    // label follows the width.
    for (const TorvexControlLayout& c : TorvexPanelLayout(485))
    {
        EXPECT_LE(c.x + c.width, 485) << c.name;
        EXPECT_LE(c.y + c.height, 604) << c.name;
    }
    // Kept in a variable because the pointer found below points into it.
    const std::vector<TorvexControlLayout> wide = TorvexPanelLayout(600);
    const TorvexControlLayout* copyright = TorvexFindControl(wide, "copyright");
    ASSERT_NE(copyright, nullptr);
    // The right edge stays 7 pixels inside the window, here at x 593.
    EXPECT_EQ(copyright->x + copyright->width, 600 - 7);
}

// The JSON the web page reads is valid JSON and carries the same table, in the same order.
TEST(TorvexLayoutTest, JsonCarriesTheWholeLayout)
{
    // Width 0 asks for the default, so the JSON must then report TorvexPanelWidth rather than 0.
    for (const int width : {0, 485, 640})
    {
        SCOPED_TRACE(width);
        const Json json = JsonReader::parse(TorvexLayoutJson(width));
        const std::vector<TorvexControlLayout> layout = TorvexPanelLayout(width);

        EXPECT_EQ(json["width"].number, width == 0 ? TorvexPanelWidth : width);
        EXPECT_EQ(json["height"].number, TorvexPanelHeight);
        EXPECT_EQ(json["fonts"]["label"].number, TorvexLabelFontSize);
        EXPECT_EQ(json["fonts"]["small"].number, TorvexSmallFontSize);
        EXPECT_EQ(json["colours"]["selectorBackground"].text, "#999999");
        EXPECT_EQ(json["colours"]["focusFrame"].text, "#285ac8");

        const std::vector<Json>& controls = json["controls"].items;
        // Stops on a differing count, since the loop indexes both lists with i.
        ASSERT_EQ(controls.size(), layout.size());
        for (size_t i = 0; i < layout.size(); ++i)
        {
            const TorvexControlLayout& c = layout[i];
            const Json& j = controls[i];
            SCOPED_TRACE(c.name);
            EXPECT_EQ(j["name"].text, c.name);
            EXPECT_EQ(j["x"].number, c.x);
            EXPECT_EQ(j["y"].number, c.y);
            EXPECT_EQ(j["width"].number, c.width);
            EXPECT_EQ(j["height"].number, c.height);
            EXPECT_EQ(j["text"].text, c.text);
            EXPECT_EQ(j["tooltip"].text, c.tooltip);
            EXPECT_EQ(j["title"].text, c.title);
            EXPECT_EQ(j["align"].text, c.align == TorvexTextAlign::Right ? "right" : "left");
            // Only the type is checked here; the kind's wording is not compared.
            EXPECT_EQ(j["kind"].type, Json::Type::String);
            if (c.selector == SelNone)
            {
                // A control without a selector leaves the key out altogether. The map is asked
                // directly because operator[] would throw for the absent key.
                EXPECT_EQ(j.members.count("selector"), 0u);
            }
            else
            {
                EXPECT_EQ(j["selector"].number, c.selector);
            }
        }

        std::vector<std::string> tabOrder;
        for (const Json& name : json["tabOrder"].items)
            tabOrder.push_back(name.text);
        // Compared as vectors, so here the order counts as well as the names.
        EXPECT_EQ(tabOrder, TorvexTabOrder());
    }

    // The reader itself refuses what a browser's JSON.parse refuses.
    for (const char* bad :
         {"{\"a\":1,}", "{\"a\":\"x\ny\"}", "{\"a\":01}", "[1] 2", "{\"a\":\"\\q\"}", "{\"a\":1"})
        EXPECT_THROW(JsonReader::parse(bad), std::runtime_error) << bad;
}
