// Damaged and hostile settings files: the editor starts with each, places its window on the work
// area, and at the end writes a settings file that reads back with sane values, keeps the
// remembered file and port when the damaged file still held them, and starts the editor again.

#include "PanelTestSupport.h"

#include "JuceUtils.h"
#include "TIniFile.h"

#include <random>
#include <string>

namespace
{

// Feeds broken settings files to a running panel and checks the window position, the remembered
// file and port, and the settings written at the end. SetUp lets one ordinary run write a settings
// file and keeps its text in real; apart from the purely random files, the cases are made by
// cutting, extending or editing that text. Each case writes its file before startPanel(), and
// closePanel() leaves behind the file that the checks read. The first test starts the editor once
// more on that written file, while the second compares exact positions for chosen stored values.
class HostileSettingsTest : public PanelTest
{
protected:
    void SetUp() override
    {
        live = path("live.syx");
        Bytes dump = defaultTemplate();
        dump[blockStart(3) + 1] = 1;
        writeBytes(live, dump);
        liveDump = dump;

        // What a run that opened the file and chose the port leaves behind.
        writeSettings("[Current]\nFile=" + live + "\nMainLeft=100\nMainTop=50\n");
        startPanel();
        choosePort();
        closePanel();
        real = readText(settingsFileBeforePanel());
        // The cases find their cutting and replacing points by these two strings. A fatal failure
        // in SetUp keeps the test body from running, so no case works with a missing offset.
        ASSERT_NE(std::string::npos, real.find("MainLeft=100"));
        ASSERT_NE(std::string::npos, real.find("Device0=2:"));
    }

    void writeSettings(const std::string& bytes)
    {
        const std::string file = settingsFileBeforePanel();
        ASSERT_TRUE(juce::File(file).getParentDirectory().createDirectory());
        // Binary mode keeps CR LF pairs and zero bytes exactly as the case gives them, and trunc
        // removes what the previous run wrote.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    static std::string readText(const std::string& file)
    {
        const Bytes b = readBytes(file);
        return std::string(b.begin(), b.end());
    }

    // The real settings with the value of key in section replaced (the line must be there).
    std::string withValue(const std::string& section, const std::string& key, const std::string& value) const
    {
        // The search starts at the section header, because the same key may stand in an earlier
        // section. The leading newline keeps the key from matching the tail of a longer one.
        const size_t at = real.find("\n" + key + "=", real.find("[" + section + "]"));
        const size_t end = real.find('\n', at + 1);
        // The 2 covers the newline before the key and the equals sign after it: for MainLeft, 8 +
        // 2 = 10 characters are skipped. The tail begins with the old line's newline, so the next
        // line stays whole.
        return real.substr(0, at + key.size() + 2) + value + real.substr(end);
    }

    // A stored position is kept when it lies in the range the placement keeps.
    static bool placeable(int stored, int areaStart, int areaSize, int size)
    {
        // Both limits are included. With an area from 0 to 1000 and a size of 300, positions from
        // -100 to 900 are kept, so a third of the window may hang out at the start and at least a
        // third stays inside at the end.
        return stored >= areaStart - size / 3 && stored <= areaStart + areaSize - size / 3;
    }

    std::string live;
    Bytes liveDump;
    std::string real;
};

std::string randomBytes(unsigned seed, size_t n)
{
    // The standard fixes the output of mt19937 for a given seed, so a failing seed gives the same
    // bytes again on every platform.
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (char& c : out)
        c = static_cast<char>(rng() & 0xFF);
    return out;
}

} // namespace

TEST_F(HostileSettingsTest, EveryDamagedFileStartsTheEditorAndIsWrittenBackSound)
{
    // A second [MIDI.out] header follows the real one. Numbering starts at 1, so the real Name0
    // and Options0 are not given again.
    std::string stale = "\n[MIDI.out]\n";
    for (int k = 1; k < 5000; ++k)
        stale += "Name" + std::to_string(k) + "=Port " + std::to_string(k) + "\nOptions" + std::to_string(k) +
                 "=FF4944494D\n";
    std::string staleAliases = "[MIDI.alias]\n";
    for (int n = 2; n < 5000; ++n)
        staleAliases += "Name" + std::to_string(n) + "=Alias " + std::to_string(n) + "\nDevice" +
                        std::to_string(n) + "=2:Port " + std::to_string(n) + "\n";
    const size_t fileLine = real.find("\nFile=");
    // "Device0=2:" has 10 characters, so a cut at this offset leaves two characters of the port
    // name.
    const size_t aliasValue = real.find("Device0=2:") + 12;

    struct Case
    {
        std::string name;
        std::string bytes;
        // False only skips the check for the file and the port; it does not demand that they are
        // lost.
        bool keepsFileAndPort;
    };
    // The zero byte in MainLeft needs the explicit length 4, since a plain literal would end at
    // the zero. The literal is split because "\000" in one piece would be read as a single octal
    // escape instead of a zero byte and two digits.
    const Case cases[] = {
        {"as written", real, true},
        {"a zero byte in MainLeft",
         withValue("Current", "MainLeft",
                   std::string("1\0"
                               "00",
                               4)),
         true},
        {"zero bytes before the MIDI sections",
         real.substr(0, real.find("[MIDI")) + std::string(3, '\0') + real.substr(real.find("[MIDI")), true},
        {"random bytes, seed 1", randomBytes(1, 4096), false},
        {"random bytes, seed 2", randomBytes(2, 4096), false},
        {"random bytes, seed 3", randomBytes(3, 65536), false},
        {"random lines after the real ones", real + randomBytes(4, 8192), true},
        {"cut inside the first header", real.substr(0, 5), false},
        {"cut inside the File line", real.substr(0, fileLine + 12), false},
        {"cut inside the port's alias", real.substr(0, aliasValue), false},
        {"cut one byte short", real.substr(0, real.size() - 1), false},
        {"CR LF line ends",
         [this]
         {
             std::string t;
             for (char c : real)
                 t += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return t;
         }(),
         true},
        {"5000 stored ports", real + stale, true},
        {"5000 stored aliases", real + staleAliases, true},
        {"a 10 MB File value", withValue("Current", "File", "/" + std::string(10 << 20, 'x')), false},
        {"a 10 MB MainLeft", withValue("Current", "MainLeft", std::string(10 << 20, '9')), true},
        {"a 10 MB port name", withValue("MIDI.out", "Name0", std::string(10 << 20, 'p')), false},
        {"an absurd port type", withValue("MIDI.out", "Options0", "FFFFFFFFFFFFFFFFFFFFFF"), false},
    };
    const juce::Rectangle<int> area = JuceUtils::mainWorkArea();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        writeSettings(c.bytes);
        startPanel();
        // The size is taken while the panel is open, as the stored position is checked against it
        // after closing.
        const int w = panel->getPreferredWidth();
        const int h = panel->getPreferredHeight();
        EXPECT_TRUE(placeable(panel->getX(), area.getX(), area.getWidth(), w)) << panel->getX();
        EXPECT_TRUE(placeable(panel->getY(), area.getY(), area.getHeight(), h)) << panel->getY();
        closePanel();

        // Sound: it reads, and its position is two integers the placement keeps as they are.
        Vn::TIniFile ini(Vn::KString(settingsFileBeforePanel().c_str()));
        ASSERT_EQ(1, ini.ReadFromFileNoException());
        // Text and number are read separately, because a value such as "12abc" could still give a
        // number. The two defaults differ as well, so a missing key fails the comparison instead
        // of passing as -1000.
        const std::string left = ini.ReadString("Current", "MainLeft", "").c_str();
        const std::string top = ini.ReadString("Current", "MainTop", "").c_str();
        const int x = ini.ReadInteger("Current", "MainLeft", -1000);
        const int y = ini.ReadInteger("Current", "MainTop", -1000);
        EXPECT_EQ(std::to_string(x), left);
        EXPECT_EQ(std::to_string(y), top);
        EXPECT_TRUE(placeable(x, area.getX(), area.getWidth(), w)) << x;
        EXPECT_TRUE(placeable(y, area.getY(), area.getHeight(), h)) << y;
        // The added ports numbered 1000 to 4999 alone take 4000 * 42 = 168000 bytes, so the limit
        // cannot be met while they are kept. The 10 MB values exceed it too.
        EXPECT_LE(readBytes(settingsFileBeforePanel()).size(), 100000u) << "stale lists are not written back";
        EXPECT_EQ(std::string::npos, readText(settingsFileBeforePanel()).find('\0'));

        // The next start takes that file: the window where it was, and what the user had.
        startPanel();
        EXPECT_EQ(juce::Point<int>(x, y), panel->getPosition());
        if (c.keepsFileAndPort)
        {
            EXPECT_EQ(live, std::string(panel->getModel().getCurrentFile().c_str()));
            EXPECT_EQ(liveDump, composedDump(*panel));
            // The port's name may appear in the selector only after messages have run, hence the
            // wait of up to five seconds.
            EXPECT_TRUE(pumpUntil([&] { return panel->midiPortBox()->getText().contains(kPortName); }, 5000))
                << "the port is open again";
        }
        closePanel();
        EXPECT_TRUE(dialogs.shown.empty());
    }
}

// Stored positions the placement rules must bring back onto the work area, both axes, both signs,
// at and just past each limit, and values an int cannot hold.
TEST_F(HostileSettingsTest, AnyStoredPositionPlacesTheWindowOnTheWorkArea)
{
    // This run only supplies the preferred size, from which the limits and expected positions are
    // computed.
    startPanel();
    const int w = panel->getPreferredWidth();
    const int h = panel->getPreferredHeight();
    closePanel();
    const juce::Rectangle<int> area = JuceUtils::mainWorkArea();
    // With an area from 0 to 1920 and a width of 500, the limits are -166 and 1754, the right edge
    // position is 1420 and the centre is 710.
    const int leftLimit = area.getX() - w / 3;
    const int rightLimit = area.getRight() - w / 3;
    const int topLimit = area.getY() - h / 3;
    const int bottomLimit = area.getBottom() - h / 3;
    // Area and window are halved separately, which matters for odd sizes: 1920 and 501 give 960 -
    // 250 = 710, whereas halving the difference would give 709.
    const int centreX = area.getX() + area.getWidth() / 2 - w / 2;
    const int centreY = area.getY() + area.getHeight() / 2 - h / 2;
    const int rightEdge = area.getRight() - w;
    const int bottomEdge = area.getBottom() - h;

    struct Case
    {
        std::string left, top;
        int x, y;
    };
    // A value past a limit goes flush to the edge on that side, and so do numbers too large for an
    // int. Empty text and -1000 mean no position and give the centre, although -1000 would
    // otherwise count as too far left. Other text counts up to the first character that is not a
    // digit: "1e308" gives 1, "0x7fffffff" gives 0. The plain 0, 1 and 12 need a work area whose
    // range holds them.
    const Case cases[] = {
        {"99999999999999999999", "99999999999999999999", rightEdge, bottomEdge},
        {"-99999999999999999999", "-99999999999999999999", area.getX(), area.getY()},
        {"-2147483649", "2147483648", area.getX(), bottomEdge},
        {"2147483647", "-2147483648", rightEdge, area.getY()},
        {"1e308", "1e308", 1, 1},
        {"0x7fffffff", "0x7fffffff", 0, 0},
        {"", "", centreX, centreY},
        {"-1000", "-1000", centreX, centreY},
        {"abc", " 12 ", 0, 12},
        {"-100000", "100000", area.getX(), bottomEdge},
        {"100000", "-100000", rightEdge, area.getY()},
        {std::to_string(leftLimit), std::to_string(topLimit), leftLimit, topLimit},
        {std::to_string(leftLimit - 1), std::to_string(topLimit - 1), area.getX(), area.getY()},
        {std::to_string(rightLimit), std::to_string(bottomLimit), rightLimit, bottomLimit},
        {std::to_string(rightLimit + 1), std::to_string(bottomLimit + 1), rightEdge, bottomEdge},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("MainLeft=" + c.left + ", MainTop=" + c.top);
        // The offset is found in real but used on the text with the new MainTop, so it relies on
        // MainLeft standing before MainTop. The 12 is the length of "MainLeft=100".
        writeSettings(withValue("Current", "MainTop", c.top)
                          .replace(real.find("MainLeft=100"), 12, "MainLeft=" + c.left));
        startPanel();
        EXPECT_EQ(juce::Point<int>(c.x, c.y), panel->getPosition());
        closePanel();
        Vn::TIniFile ini(Vn::KString(settingsFileBeforePanel().c_str()));
        ASSERT_EQ(1, ini.ReadFromFileNoException());
        // Comparing text shows that the corrected position was written, not the stored value such
        // as " 12 ".
        EXPECT_EQ(std::to_string(c.x), std::string(ini.ReadString("Current", "MainLeft", "").c_str()));
        EXPECT_EQ(std::to_string(c.y), std::string(ini.ReadString("Current", "MainTop", "").c_str()));
    }
}
