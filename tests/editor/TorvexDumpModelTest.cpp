/*
 * Exercises the 690-byte dump model, first in memory and then through real files in a temporary
 * folder. Bytes enter through loadFromMem, load or loadFromResource, are altered by the apply and
 * reset calls, and leave through saveToMem or save, and the results are compared with arrays built
 * here, mostly from the default template. The model holds a raw image and, beside it, one base
 * setting per program, and composing a dump merges the two; imageOf, baseSettingsOf and compose
 * expose these three views. Failure tests take a State before the call and compare it with one
 * taken afterwards, using prepareEdited so that there are edits to lose. The offset helpers do
 * their own arithmetic instead of asking the model, so a change of layout has to be made here as
 * well.
 */
#include "TorvexDumpModel.h"

#include "Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <ftw.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Vn;

namespace
{

using Bytes = std::vector<uint8_t>;
using Model = TorvexDumpModel;

constexpr int StepListPedal = Model::StepListPedal;
constexpr int StepListDifferent = Model::StepListDifferentSettings;

// Offset of a program's 36-byte block, for programs counted from 1. Byte 0 is the start marker, so
// program 1 starts at 1, program 2 at 37 and program 19 at 649; its block ends at 684, just before
// the device-wide bytes 685 to 688 and the end marker at 689.
int block(int program)
{
    return 36 * program - 35;
}
// Steps count from 0 and take two bytes each, the pedal byte first, after the block's number and
// type bytes. For program 3, step 4 this gives 73 + 2 + 8 = 83.
int pedal(int program, int step)
{
    return block(program) + 2 + 2 * step;
}
// The second byte of the step's pair, one past pedal(). Step 15 ends at block offset 33, which
// leaves offsets 34 and 35 for the step count and the duration.
int setting(int program, int step)
{
    return block(program) + 3 + 2 * step;
}

Bytes defaultDump()
{
    return Bytes(TorvexDefaultTemplate, TorvexDefaultTemplate + TorvexDefaultTemplateSize);
}

// Goes through saveToMem, so the result has the program numbers and base settings merged in,
// unlike imageOf, which shows the stored bytes as they are.
Bytes compose(const Model& m)
{
    // The 0xEE filler makes a byte that saveToMem fails to write show up in the comparisons, where
    // a zero could pass for a real value.
    Bytes dump(690, 0xEE);
    // EXPECT rather than ASSERT, because an ASSERT macro returns without a value and so cannot be
    // used in a function that returns Bytes.
    EXPECT_EQ(690, m.saveToMem(dump.data(), static_cast<int>(dump.size())));
    return dump;
}

// Copies the bytes out, so a snapshot stays as it was when the model is edited later.
Bytes imageOf(const Model& m)
{
    return Bytes(m.getImage(), m.getImage() + Model::DumpSize);
}

// Entry p - 1 belongs to program p, so the setting of program 19 is at index 18.
std::vector<int> baseSettingsOf(const Model& m)
{
    std::vector<int> v;
    for (int p = 1; p <= 19; ++p)
        v.push_back(m.getBaseSetting(p));
    return v;
}

// Everything an operation may change, to show that a failing one changed nothing.
struct State
{
    Bytes image;
    std::vector<int> baseSettings;
    std::string currentFile;
    // Kept as the int that isDirty returns. The edit calls do not touch it, so tests that need a
    // changed model call change() themselves.
    int dirty;

    explicit State(const Model& m)
        : image(imageOf(m)), baseSettings(baseSettingsOf(m)), currentFile(m.getCurrentFile().c_str()),
          dirty(m.isDirty())
    {
    }
    bool operator==(const State& o) const
    {
        return image == o.image && baseSettings == o.baseSettings && currentFile == o.currentFile &&
               dirty == o.dirty;
    }
};

// The message of the Vn::Exception that f throws.
std::string messageOf(const std::function<void()>& f)
{
    try
    {
        // Only Vn::Exception is caught; any other type passes through to the test framework and
        // fails the test there.
        f();
    }
    catch (const Exception& e)
    {
        return e.what();
    }
    // Differs from every expected message, so an operation that wrongly succeeds fails the same
    // comparison as one with the wrong text.
    return "(nothing thrown)";
}

// A model holding the default template with a few edits, marked changed and with a current file,
// so that a failing operation has something to destroy.
void prepareEdited(Model& m)
{
    Bytes dump = defaultDump();
    m.loadFromMem(dump.data(), static_cast<int>(dump.size()));
    // Type 5 is "Different Settings", so the step edit below for program 2 goes to a setting byte
    // that this type uses. Program 3 gets a base setting and a pedal value instead, and so both
    // kinds of step data are covered.
    m.applyProgramValue(Model::ProgramTypeIndex, 5, 2);
    m.applyStep(0, 60, 2, Model::NoProgram, StepListDifferent);
    m.applyBaseSetting(57, 3, Model::NoProgram);
    m.applyStep(4, 90, 3, Model::NoProgram, StepListPedal);
    m.applyGlobalValues(45, 80, 5, 3);
    m.setCurrentFile("/somewhere/old.syx");
    // Has to come after loadFromMem, which clears the changed mark; the edits in between do not
    // set it.
    m.change();
}

} // namespace

TEST(TorvexDumpModelTest, FreshModelComposesMarkersAndProgramNumbers)
{
    Model m;
    EXPECT_EQ(Bytes(690, 0), imageOf(m));
    // 43 is the base setting of a program that has not been given another one. It lives outside
    // the image, which is why the image can be all zeros here.
    EXPECT_EQ(std::vector<int>(19, 43), baseSettingsOf(m));
    EXPECT_EQ(0, m.isDirty());
    EXPECT_TRUE(m.getCurrentFile().isEmpty());

    Bytes dump = compose(m);
    EXPECT_EQ(0xF0, dump[0]);
    EXPECT_EQ(0xF7, dump[689]);
    for (int p = 1; p <= 19; ++p)
    {
        EXPECT_EQ(p, dump[block(p)]);
        // The image's type bytes are 0, a pedal type, so composing fills the 16 setting bytes from
        // the base setting and not from the zeros in the image.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(43, dump[setting(p, i)]) << "program " << p;
    }
    // The image keeps its own bytes; composing writes only into the buffer.
    EXPECT_EQ(Bytes(690, 0), imageOf(m));
}

TEST(TorvexDumpModelTest, ComposedProgramNumbersIgnoreTheImage)
{
    Model m;
    Bytes dump = defaultDump();
    m.loadFromMem(dump.data(), 690);
    // Index 0 is the block's first byte. The edit is accepted and stays visible in the image, but
    // composing writes the number from the program's position, so 77 never reaches the dump.
    m.applyProgramValue(0, 77, 7); // the number byte of program 7 in the image
    EXPECT_EQ(77, m.getImage()[block(7)]);
    EXPECT_EQ(dump, compose(m));
}

TEST(TorvexDumpModelTest, DefaultTemplateComposesBackByteForByte)
{
    Model m;
    Bytes dump = defaultDump();
    m.loadFromMem(dump.data(), 690);
    EXPECT_EQ(std::vector<int>(19, 43), baseSettingsOf(m));
    EXPECT_EQ(dump, compose(m));
}

TEST(TorvexDumpModelTest, LoadNormalisesAndComposeWritesTheHalfTheTypeUses)
{
    // The dump gets a different irregularity in each of programs 1 to 6 and in the device-wide
    // bytes. It is then checked three times: the base settings taken from it, the normalised image
    // and the composed result.
    Bytes dump = defaultDump();
    // Program 1, type 0: pedal values set, setting bytes that differ from step to step.
    for (int i = 0; i < 16; ++i)
    {
        // Pedal values 10 to 25 must survive, while of the settings 50 to 65 only the first, 50,
        // is kept, as the program's base setting.
        dump[pedal(1, i)] = static_cast<uint8_t>(10 + i);
        dump[setting(1, i)] = static_cast<uint8_t>(50 + i);
    }
    // Program 2, "Different Settings": junk in the pedal bytes, one effect per step.
    dump[block(2) + 1] = 5;
    // The settings 42 to 57 differ per step and must all be kept, since this type reads them step
    // by step.
    for (int i = 0; i < 16; ++i)
    {
        dump[pedal(2, i)] = static_cast<uint8_t>(100 + i);
        dump[setting(2, i)] = static_cast<uint8_t>(42 + i);
    }
    // Program 3 has type 4 (not in the table) and program 4 type 0xFF: both count as pedal types.
    dump[block(3) + 1] = 4;
    dump[setting(3, 0)] = 44;
    dump[pedal(3, 5)] = 72;
    dump[block(4) + 1] = 0xFF;
    dump[setting(4, 0)] = 62;
    // Program 5 holds a base setting that is not in the table (99, and a detune value 53).
    dump[setting(5, 0)] = 99;
    dump[block(6) + 1] = 3;
    dump[setting(6, 0)] = 53;
    // Device-wide bytes outside their tables.
    dump[685] = 200;
    dump[686] = 0;
    dump[687] = 9;
    dump[688] = 15;

    Model m;
    m.loadFromMem(dump.data(), 690);

    // Index 1, program 2, stays at 43 although its first setting byte is 42: a "Different
    // Settings" program does not take its base setting from its steps.
    std::vector<int> expectedBase(19, 43);
    expectedBase[0] = 50;
    expectedBase[2] = 44;
    expectedBase[3] = 62;
    expectedBase[4] = 99;
    expectedBase[5] = 53;
    EXPECT_EQ(expectedBase, baseSettingsOf(m));

    const uint8_t* image = m.getImage();
    for (int i = 0; i < 16; ++i)
    {
        // The unused half of each pair gets its default: "Octave Up - ON" resp. "Unison".
        for (int p : {1, 3, 4, 5, 6})
            EXPECT_EQ(43, image[setting(p, i)]) << "program " << p << " step " << i;
        EXPECT_EQ(0, image[pedal(2, i)]) << "step " << i;
        EXPECT_EQ(10 + i, image[pedal(1, i)]);
        EXPECT_EQ(42 + i, image[setting(2, i)]);
    }
    EXPECT_EQ(4, image[block(3) + 1]);
    EXPECT_EQ(0xFF, image[block(4) + 1]);
    // Values outside the tables are kept as loaded and not clamped, so that a dump is not altered
    // just by opening and saving it.
    EXPECT_EQ(200, image[685]);
    EXPECT_EQ(0, image[686]);
    EXPECT_EQ(9, image[687]);
    EXPECT_EQ(15, image[688]);

    // Composing: the 16 setting bytes of a pedal program all carry its base setting, the pedal
    // bytes of a "Different Settings" program are 0; nothing else differs from what was loaded.
    Bytes expected = dump;
    for (int i = 0; i < 16; ++i)
    {
        // For program 1 this turns the loaded 50, 51, ... 65 into sixteen times 50. Untouched
        // programs get the 43 they already had.
        for (int p = 1; p <= 19; ++p)
            if (p != 2)
                expected[setting(p, i)] = static_cast<uint8_t>(expectedBase[p - 1]);
        expected[pedal(2, i)] = 0;
    }
    EXPECT_EQ(expected, compose(m));
}

// Changing the type must not destroy the data of the other type: pedal values, step settings and
// base setting are stored apart, and the type only decides which of them composing writes out.
TEST(TorvexDumpModelTest, SwitchingTypesKeepsBothHalvesOfTheSteps)
{
    Model m;
    Bytes dump = defaultDump();
    m.loadFromMem(dump.data(), 690);
    const int program = 4;

    // Set before the type changes to 5, to show that the base setting outlives a spell in which it
    // is not used: it must be back as 44 in asLoop.
    m.applyBaseSetting(44, program, Model::NoProgram);
    for (int i = 0; i < 16; ++i)
        m.applyStep(i, 7 * i, -1, program, StepListPedal);
    m.applyProgramValue(Model::ProgramTypeIndex, 5, program);
    for (int i = 0; i < 16; ++i)
        m.applyStep(i, 63 + i, -1, program, StepListDifferent);

    Bytes asDifferent = compose(m);
    for (int i = 0; i < 16; ++i)
    {
        // The pedal values 0, 7, ... 105 are still in the image at this point; composing writes
        // zeros in their place without clearing them.
        EXPECT_EQ(0, asDifferent[pedal(program, i)]);
        EXPECT_EQ(63 + i, asDifferent[setting(program, i)]);
    }

    m.applyProgramValue(Model::ProgramTypeIndex, 2, program);
    Bytes asLoop = compose(m);
    EXPECT_EQ(2, asLoop[block(program) + 1]);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(7 * i, asLoop[pedal(program, i)]);
        EXPECT_EQ(44, asLoop[setting(program, i)]);
    }

    // Going back to type 5 must bring back the settings 63 to 78, which asLoop had replaced with
    // 44 in its own buffer only.
    m.applyProgramValue(Model::ProgramTypeIndex, 5, program);
    EXPECT_EQ(asDifferent, compose(m));
}

// A program from 1 to 19 is used as given, a negative one stands for the current program, and
// anything without a valid target gives -1. With program -1 and current 3 the result is 36 * 3 -
// 35 = 73. Program 0 is invalid here and does not fall back to the current one.
TEST(TorvexDumpModelTest, ProgramTemplateIndex)
{
    struct
    {
        int program;
        int current;
        int expected;
    } cases[] = {
        {1, Model::NoProgram, 1},
        {2, Model::NoProgram, 37},
        {19, 3, 649},
        {0, 5, -1},
        {20, 5, -1},
        {1000, 5, -1},
        {-1, 3, 73},
        {-7, 19, 649},
        {-1, Model::NoProgram, -1},
        {-1, 20, -1},
        {-1, -4, -1},
    };
    Model m;
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, m.getProgramTemplateIndex(c.program, c.current))
            << "program " << c.program << " current " << c.current;
}

TEST(TorvexDumpModelTest, EditsWriteTheirBytes)
{
    Model m;
    Bytes dump = defaultDump();
    m.loadFromMem(dump.data(), 690);
    // Each edit is repeated by hand on this copy and the whole image is compared, so a stray write
    // to some other byte is caught as well.
    Bytes expected = imageOf(m);

    m.applyProgramValue(Model::StepCountIndex, 5, 3);
    expected[block(3) + 34] = 5;
    m.applyProgramValue(Model::DurationIndex, 0x17F, 3); // low 8 bits
    expected[block(3) + 35] = 0x7F;
    m.applyStep(15, 127, 6, 3, StepListPedal); // an explicit program wins over the current one
    expected[pedal(6, 15)] = 127;
    m.applyStep(2, 83, -1, 3, StepListDifferent);
    expected[setting(3, 2)] = 83;
    m.applyStep(1, 21, -1, 3, Model::StepListNone); // no list shown yet: the pedal byte
    expected[pedal(3, 1)] = 21;
    // NothingSelected leaves its byte alone, so 686 has no line below. The 0 for the last value is
    // a real choice and must be written.
    m.applyGlobalValues(45, Model::NothingSelected, 5, 0);
    expected[685] = 45;
    expected[687] = 5;
    expected[688] = 0;
    EXPECT_EQ(expected, imageOf(m));

    // Resetting clears the pedal bytes only.
    m.applyStep(0, 44, 8, 3, StepListDifferent);
    for (int i = 0; i < 16; ++i)
        m.applyStep(i, 100, 8, 3, StepListPedal);
    // Program 8 has 100 in all its pedal bytes and 44 in one setting byte; only the first group
    // may be cleared.
    m.resetSteps(8, 3);
    expected[setting(8, 0)] = 44;
    // A negative program means the current one, here 3. The pedal value 21 set above goes, while
    // the 83 in a setting byte of the same program stays.
    m.resetSteps(-1, 3);
    expected[pedal(3, 1)] = 0;
    EXPECT_EQ(expected, imageOf(m));

    // Unlike getProgramTemplateIndex, applyBaseSetting also takes program 0 as the current one, so
    // the 50 lands in entry 2, program 3.
    m.applyBaseSetting(50, 0, 3); // below 1: the current program
    m.applyBaseSetting(51, 19, 3);
    std::vector<int> base(19, 43);
    base[2] = 50;
    base[18] = 51;
    EXPECT_EQ(base, baseSettingsOf(m));
    // Edits alone do not mark the model as changed; that is left to the caller, through change().
    EXPECT_EQ(0, m.isDirty());
}

TEST(TorvexDumpModelTest, EditsWithoutAValidTargetChangeNothing)
{
    // Several cases aim at a neighbouring byte that a missing range check would overwrite. Index
    // 36 of program 19 is byte 649 + 36 = 685, the first device-wide byte; step 16 of program 19
    // would hit byte 684, its duration; index -1 of program 1 is the start marker.
    struct
    {
        const char* what;
        std::function<void(Model&)> edit;
    } cases[] = {
        {"program value without current program",
         [](Model& m) { m.applyProgramValue(Model::ProgramTypeIndex, 3, Model::NoProgram); }},
        {"program value for program 20",
         [](Model& m) { m.applyProgramValue(Model::ProgramTypeIndex, 3, 20); }},
        {"negative index", [](Model& m) { m.applyProgramValue(-1, 3, 1); }},
        {"index past the block", [](Model& m) { m.applyProgramValue(36, 3, 19); }},
        {"negative value", [](Model& m) { m.applyProgramValue(Model::DurationIndex, -1, 1); }},
        {"step 16", [](Model& m) { m.applyStep(16, 9, 19, 1, StepListDifferent); }},
        {"step -1", [](Model& m) { m.applyStep(-1, 9, 1, 1, StepListPedal); }},
        {"step of program 0", [](Model& m) { m.applyStep(0, 9, 0, 1, StepListPedal); }},
        {"step without current program",
         [](Model& m) { m.applyStep(0, 9, -1, Model::NoProgram, StepListPedal); }},
        {"reset without current program", [](Model& m) { m.resetSteps(-1, Model::NoProgram); }},
        {"reset of program 20", [](Model& m) { m.resetSteps(20, 1); }},
        {"base setting of program 20", [](Model& m) { m.applyBaseSetting(50, 20, 1); }},
        {"base setting without current program",
         [](Model& m) { m.applyBaseSetting(50, 0, Model::NoProgram); }},
        {"nothing selected", [](Model& m) { m.applyGlobalValues(-1, -1, -1, Model::NothingSelected); }},
    };
    for (const auto& c : cases)
    {
        Model m;
        Bytes dump = defaultDump();
        // Nonzero pedal bytes everywhere, so that a reset which wrongly reaches a program leaves a
        // visible trace.
        for (int p = 1; p <= 19; ++p)
            for (int i = 0; i < 16; ++i)
                dump[pedal(p, i)] = 64;
        m.loadFromMem(dump.data(), 690);
        State before(m);
        c.edit(m);
        EXPECT_TRUE(before == State(m)) << c.what;
    }
}

TEST(TorvexDumpModelTest, SaveToMemNeedsAWholeDumpBuffer)
{
    Model m;
    Bytes dump = defaultDump();
    m.loadFromMem(dump.data(), 690);

    // One byte short. The call must return 0 and write nothing, not a truncated dump, so the
    // filler has to be intact.
    Bytes small(689, 0xEE);
    EXPECT_EQ(0, m.saveToMem(small.data(), 689));
    EXPECT_EQ(Bytes(689, 0xEE), small);
    EXPECT_EQ(0, m.saveToMem(nullptr, 690));

    Bytes large(700, 0xEE);
    EXPECT_EQ(690, m.saveToMem(large.data(), 700));
    EXPECT_EQ(dump, Bytes(large.begin(), large.begin() + 690));
    // A larger buffer is allowed, but the ten bytes after the dump belong to the caller and stay
    // untouched.
    EXPECT_EQ(Bytes(10, 0xEE), Bytes(large.begin() + 690, large.end()));
}

// The checks run in a fixed order: the 546-byte size of the older format, then any other wrong
// size, then the first and last byte, then the program numbers. Data with several faults gets the
// message of the first check it fails.
TEST(TorvexDumpModelTest, ValidationOrderAndMessages)
{
    const std::string prefix = "Not a valid template file: ";
    auto withMarkerOf7 = [](Bytes d)
    {
        // Byte 217 should hold 7; with 8 only the program number check can object.
        d[block(7)] = 8;
        return d;
    };
    auto withLastByte = [](Bytes d, uint8_t b)
    {
        // Index 689 must exist, so d needs at least 690 bytes.
        d[689] = b;
        return d;
    };
    Bytes noStart = defaultDump();
    noStart[0] = 0xF1;
    // Program 19 is the last one, so this case fails if the number check stops one program early.
    Bytes wrong19 = defaultDump();
    wrong19[block(19)] = 0;

    struct
    {
        const char* what;
        Bytes data;
        std::string reason;
    } cases[] = {
        {"546 zero bytes", Bytes(546, 0), "seems to be a Torvex MIDI 2 template"},
        {"546 bytes of a dump", Bytes(TorvexDefaultTemplate, TorvexDefaultTemplate + 546),
         "seems to be a Torvex MIDI 2 template"},
        {"empty", Bytes(), "wrong size"},
        {"689 bytes", Bytes(TorvexDefaultTemplate, TorvexDefaultTemplate + 689), "wrong size"},
        {"691 bytes", withLastByte(Bytes(691, 0xF0), 0xF7), "wrong size"},
        {"first byte wrong", noStart, "MIDI markers missing"},
        {"last byte wrong", withLastByte(defaultDump(), 0xF6), "MIDI markers missing"},
        {"program 7 wrong", withMarkerOf7(defaultDump()), "invalid program marker"},
        {"program 7 and last byte wrong", withLastByte(withMarkerOf7(defaultDump()), 0),
         "MIDI markers missing"},
        {"program 19 wrong", wrong19, "invalid program marker"},
    };
    for (const auto& c : cases)
    {
        Model m;
        prepareEdited(m);
        State before(m);
        EXPECT_EQ(prefix + c.reason,
                  messageOf([&] { m.loadFromMem(c.data.data(), static_cast<int>(c.data.size())); }))
            << c.what;
        EXPECT_TRUE(before == State(m)) << c.what;
    }

    Model m;
    EXPECT_EQ(prefix + "wrong size", messageOf([&] { m.loadFromMem(nullptr, 690); }));
    EXPECT_EQ(prefix + "wrong size", messageOf([&] { Model::validateDump(TorvexDefaultTemplate, -690); }));
}

// Type, step and device-wide bytes are not validated: any value loads as long as the markers and
// program numbers are right.
TEST(TorvexDumpModelTest, AcceptsAnyBytesBesideTheMarkers)
{
    Bytes dump(690);
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. The unsigned
    // arithmetic wraps by definition.
    unsigned seed = 12345;
    for (auto& b : dump)
    {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    dump[0] = 0xF0;
    dump[689] = 0xF7;
    for (int p = 1; p <= 19; ++p)
        dump[block(p)] = static_cast<uint8_t>(p);

    Model m;
    prepareEdited(m);
    m.loadFromMem(dump.data(), 690);
    EXPECT_EQ(0, m.isDirty());
    // loadFromMem clears the changed mark but leaves the current file name, as bytes from memory
    // say nothing about a file.
    EXPECT_STREQ("/somewhere/old.syx", m.getCurrentFile().c_str());
    // The loaded dump composes back to itself apart from the halves the types do not use.
    Bytes composed = compose(m);
    // Works out the expected dump in place. Step 0 is written with its own value, so setting(p, 0)
    // still holds the loaded base setting when the later steps copy it.
    for (int p = 1; p <= 19; ++p)
        for (int i = 0; i < 16; ++i)
        {
            if (dump[block(p) + 1] == 5)
                dump[pedal(p, i)] = 0;
            else
                dump[setting(p, i)] = dump[setting(p, 0)];
        }
    EXPECT_EQ(dump, composed);
}

// Both calls return 1 only when they really switch the mark and 0 when it already had that state.
TEST(TorvexDumpModelTest, ChangeAndUnchangeReportAFlip)
{
    Model m;
    EXPECT_EQ(0, m.unchange());
    EXPECT_EQ(1, m.change());
    EXPECT_EQ(1, m.isDirty());
    EXPECT_EQ(0, m.change());
    EXPECT_EQ(1, m.unchange());
    EXPECT_EQ(0, m.isDirty());
}

// ---- dump files

namespace
{

// Callback for nftw; a nonzero result from remove ends the walk.
int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return ::remove(path);
}

class TorvexDumpFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/torvex-dump-test-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(templ));
        dir = templ;
    }
    // FTW_DEPTH visits the contents before their folder, which must be empty to be removed, and
    // FTW_PHYS keeps the walk from following symbolic links out of the test folder.
    void TearDown() override { nftw(dir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    // A failing ASSERT returns from this helper only; the calling test carries on and is reported
    // as failed.
    static void writeFile(const std::string& p, const Bytes& content)
    {
        FILE* f = std::fopen(p.c_str(), "wb");
        ASSERT_NE(nullptr, f) << p;
        if (!content.empty())
        {
            ASSERT_EQ(content.size(), std::fwrite(content.data(), 1, content.size(), f));
        }
        // Buffered bytes may be written only on closing, so a write error can first show here.
        ASSERT_EQ(0, std::fclose(f));
    }

    // A file that cannot be opened gives the same empty result as an empty file.
    static Bytes readFile(const std::string& p)
    {
        Bytes content;
        FILE* f = std::fopen(p.c_str(), "rb");
        if (f == nullptr)
            return content;
        // An int, so that a 0xFF byte stays distinct from EOF.
        int c;
        while ((c = std::fgetc(f)) != EOF)
            content.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
        return content;
    }

    static std::vector<std::string> listDir(const std::string& d)
    {
        std::vector<std::string> names;
        if (DIR* h = opendir(d.c_str()))
        {
            while (dirent* e = readdir(h))
            {
                std::string n = e->d_name;
                if (n != "." && n != "..")
                    names.push_back(n);
            }
            closedir(h);
        }
        // readdir returns names in no particular order; sorting allows a direct comparison with a
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir;
};

} // namespace

TEST_F(TorvexDumpFileTest, SaveAndLoadRoundTripTheSettings)
{
    Model saved;
    prepareEdited(saved);
    ASSERT_EQ(1, saved.isDirty());
    saved.save(path("set.syx").c_str());
    EXPECT_EQ(0, saved.isDirty());
    EXPECT_EQ(path("set.syx"), saved.getCurrentFile().c_str());
    EXPECT_EQ(compose(saved), readFile(path("set.syx")));

    Model loaded;
    // Marked as changed first, so that the 0 below proves that load clears the mark.
    loaded.change();
    loaded.load(path("set.syx").c_str());
    EXPECT_EQ(0, loaded.isDirty());
    EXPECT_EQ(path("set.syx"), loaded.getCurrentFile().c_str());
    EXPECT_EQ(compose(saved), compose(loaded));
    EXPECT_EQ(baseSettingsOf(saved), baseSettingsOf(loaded));
    // What the editor shows comes from the image: the used half of every pair and the rest.
    for (int p = 1; p <= 19; ++p)
    {
        bool different = saved.getImage()[block(p) + 1] == 5;
        for (int i = 0; i < 16; ++i)
        {
            // The unused half of a pair is left out because it is not stored in the file:
            // composing replaces it with 0 or with the base setting.
            int used = different ? setting(p, i) : pedal(p, i);
            EXPECT_EQ(saved.getImage()[used], loaded.getImage()[used]) << "program " << p << " step " << i;
        }
        for (int b = 34; b < 36; ++b)
            EXPECT_EQ(saved.getImage()[block(p) + b], loaded.getImage()[block(p) + b]);
    }
    for (int b = 685; b < 689; ++b)
        EXPECT_EQ(saved.getImage()[b], loaded.getImage()[b]);
}

TEST_F(TorvexDumpFileTest, SaveReplacesALongerFileWhole)
{
    writeFile(path("long.syx"), Bytes(5000, 0x55));
    Model m;
    Bytes dump = defaultDump();
    m.loadFromMem(dump.data(), 690);
    m.save(path("long.syx").c_str());
    EXPECT_EQ(dump, readFile(path("long.syx")));
    // A single entry also shows that saving leaves no helper file behind in the folder.
    EXPECT_EQ(std::vector<std::string>{"long.syx"}, listDir(dir));
}

TEST_F(TorvexDumpFileTest, FailedLoadsKeepTheState)
{
    ASSERT_EQ(0, mkdir(path("folder").c_str(), 0755));
    writeFile(path("empty.syx"), Bytes());
    writeFile(path("old.syx"), Bytes(546, 0xF0));
    writeFile(path("long.syx"), Bytes(691, 0));
    Bytes noMarkers = defaultDump();
    noMarkers[689] = 0;
    writeFile(path("markers.syx"), noMarkers);

    struct
    {
        std::string file;
        std::string message;
    } cases[] = {
        {path("missing.syx"), "cannot open '" + path("missing.syx") + "': No such file or directory"},
        {path("folder"), "cannot open '" + path("folder") + "': Is a directory"},
        {path("empty.syx"), "Not a valid template file: wrong size"},
        {path("old.syx"), "Not a valid template file: seems to be a Torvex MIDI 2 template"},
        {path("long.syx"), "Not a valid template file: wrong size"},
        {path("markers.syx"), "Not a valid template file: MIDI markers missing"},
    };
    for (const auto& c : cases)
    {
        Model m;
        prepareEdited(m);
        State before(m);
        EXPECT_EQ(c.message, messageOf([&] { m.load(c.file.c_str()); })) << c.file;
        EXPECT_TRUE(before == State(m)) << c.file;
    }
}

// The bytes this process has read so far (the kernel's count of read() results).
static long long bytesReadByThisProcess()
{
    FILE* f = std::fopen("/proc/self/io", "r");
    // Without the file the count is -1, and the caller then skips its check on the bytes read.
    if (f == nullptr)
        return -1;
    long long rchar = -1;
    char line[128];
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "rchar: %lld", &rchar) == 1)
            break;
    std::fclose(f);
    return rchar;
}

TEST_F(TorvexDumpFileTest, FilesLargerThanADumpAreRefusedUnread)
{
    // Sparse files: a large one, and one beyond what a whole-file read takes at all.
    const long long sizes[] = {100LL << 20, 3LL << 30};
    for (long long size : sizes)
    {
        SCOPED_TRACE(size);
        const std::string file = path("large.syx");
        writeFile(file, Bytes());
        ASSERT_EQ(0, truncate(file.c_str(), size));
        Model m;
        prepareEdited(m);
        State before(m);
        const long long readBefore = bytesReadByThisProcess();
        EXPECT_EQ("Not a valid template file: wrong size", messageOf([&] { m.load(file.c_str()); }));
        const long long readAfter = bytesReadByThisProcess();
        if (readBefore >= 0)
        {
            // The limit is not 0 because small reads count too, among them the reading of
            // /proc/self/io by the first measurement.
            EXPECT_LT(readAfter - readBefore, 4096);
        }
        EXPECT_TRUE(before == State(m));
    }
}

TEST_F(TorvexDumpFileTest, FailedSavesKeepTheOldFileAndTheState)
{
    ASSERT_EQ(0, mkdir(path("folder").c_str(), 0755));
    // A file inside the folder shows, through the listings at the end, that a refused save neither
    // replaced nor emptied the folder.
    writeFile(path("folder/inside"), Bytes{1, 2, 3});
    struct
    {
        std::string target;
        std::string message;
    } cases[] = {
        {path("folder"), "cannot write '" + path("folder") + "': Is a directory"},
        {path("missing/set.syx"),
         "cannot write '" + path("missing/set.syx") + "': the folder '" + path("missing") + "' does not exist"},
        {"", "cannot write '': Invalid argument"},
    };
    for (const auto& c : cases)
    {
        const std::string& target = c.target;
        Model m;
        prepareEdited(m);
        State before(m);
        EXPECT_EQ(c.message, messageOf([&] { m.save(target.c_str()); })) << target;
        EXPECT_TRUE(before == State(m)) << target;
    }
    EXPECT_EQ(std::vector<std::string>{"folder"}, listDir(dir));
    EXPECT_EQ(std::vector<std::string>{"inside"}, listDir(path("folder")));
    EXPECT_EQ((Bytes{1, 2, 3}), readFile(path("folder/inside")));
}

TEST_F(TorvexDumpFileTest, SaveOnAFullDiskKeepsTheOldFile)
{
    const std::string target = path("set.syx");
    Bytes old(300, 0x42);
    writeFile(target, old);

    // The file size limit cannot be raised again once the hard limit is lowered, so it is set in a
    // child process and the other tests keep theirs.
    pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0)
    {
        // A file size limit below 690 bytes makes the write fail part-way, like a full disk.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {100, 100};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(2);
        Model m;
        m.loadFromMem(TorvexDefaultTemplate, TorvexDefaultTemplateSize);
        m.change();
        try
        {
            m.save(target.c_str());
        }
        catch (const Exception& e)
        {
            // The mark must still be set and no current file taken over, since both change only
            // after a successful save.
            bool stateKept = m.isDirty() == 1 && m.getCurrentFile().isEmpty();
            const std::string expected = "cannot write '" + target + "': File too large";
            // _exit skips the exit handlers and stream buffers inherited from the parent. Code 0
            // means the expected failure, 2 that the limit could not be set, 3 a wrong message or
            // state, and 4, below, a save that did not throw.
            _exit(std::string(e.what()) == expected && stateKept ? 0 : 3);
        }
        _exit(4); // the save claimed success
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    // The exit status has a meaning only if the child ended normally and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ(old, readFile(target));
    EXPECT_EQ(std::vector<std::string>{"set.syx"}, listDir(dir));
}

TEST_F(TorvexDumpFileTest, LoadFromResourceLeavesNoCurrentFile)
{
    ASSERT_EQ(0, mkdir(path("res").c_str(), 0755));
    Bytes dump = defaultDump();
    dump[block(5) + 1] = 5;
    writeFile(path("res/template.syx"), dump);
    writeFile(path("res/broken.syx"), Bytes(100, 0));

    Model m;
    prepareEdited(m);
    const std::string folder = path("res");
    // The folder is captured by value, so the stored function does not depend on the local
    // variable.
    m.setResourceFolderFunc([folder] { return KString(folder.c_str()); });
    EXPECT_EQ(path("res/x.syx"), m.getResourcePath("x.syx").c_str());

    State before(m);
    // A resource that cannot be found gets a message of its own, while one that is found but
    // invalid passes on the validation message.
    EXPECT_EQ("Error loading resource: missing.syx", messageOf([&] { m.loadFromResource("missing.syx"); }));
    EXPECT_EQ("Not a valid template file: wrong size", messageOf([&] { m.loadFromResource("broken.syx"); }));
    EXPECT_TRUE(before == State(m));

    m.loadFromResource("template.syx");
    // prepareEdited had set a current file. It must be gone, so that a template is not taken for
    // the user's own file; loadFromMem, in contrast, keeps the name.
    EXPECT_TRUE(m.getCurrentFile().isEmpty());
    EXPECT_EQ(0, m.isDirty());
    EXPECT_EQ(dump, compose(m));

    // A folder given with its trailing "/" is joined with one "/"; without a hook the folder is
    // "resources" in the working folder.
    m.setResourceFolderFunc([folder] { return KString((folder + "/").c_str()); });
    EXPECT_EQ(path("res/x.syx"), m.getResourcePath("x.syx").c_str());
    m.setResourceFolderFunc(nullptr);
    EXPECT_STREQ("resources/x.syx", m.getResourcePath("x.syx").c_str());
}
