/*
 * Checks how resource and settings locations follow from a program path, using throwaway folder
 * trees in which the program file itself is never created; the last test asks for the real running
 * program.
 */
#include "AppPaths.h"
#include "FileUtils.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{

// A folder tree of the test's own, removed at the end.
struct TempTree
{
    // createTempFile only picks an unused name, so the folder has to be made here.
    TempTree() { root.createDirectory(); }
    ~TempTree() { root.deleteRecursively(); }
    Vn::KString path(const char* rel) const { return root.getChildFile(rel).getFullPathName().toRawUTF8(); }
    juce::File root = juce::File::createTempFile("apppaths");
};

} // namespace

TEST(AppPathsTest, ResourcesBesideTheProgramWinOverTheInstalledFolder)
{
    TempTree t;
    const Vn::KString exe = t.path("prefix/bin/Torvex MIDI 5");
    // Nothing exists under the root yet, so the installed folder is the answer even when it is
    // absent.
    EXPECT_EQ(AppPaths::resourceFolderFor(exe), t.path("prefix/share/torvex-midi5"));
    Vn::ForceDirectories(t.path("prefix/bin/resources"));
    EXPECT_EQ(AppPaths::resourceFolderFor(exe), t.path("prefix/bin/resources"));
}

TEST(AppPathsTest, ASettingsFileBesideTheProgramIsUsedElseTheSettingsFolder)
{
    TempTree t;
    Vn::ForceDirectories(t.path("app"));
    const Vn::KString exe = t.path("app/Torvex MIDI 5");
    const Vn::KString folder = t.path("home/.Torvex Halden");
    EXPECT_EQ(AppPaths::settingsFilePathFor(exe, folder), t.path("home/.Torvex Halden/Torvex MIDI 5.kvps"));
    // An empty file is enough: its presence alone switches the result.
    ASSERT_EQ(Vn::WriteWholeFile(t.path("app/Torvex MIDI 5.kvps"), "", 0), 1);
    EXPECT_EQ(AppPaths::settingsFilePathFor(exe, folder), t.path("app/Torvex MIDI 5.kvps"));
}

TEST(AppPathsTest, TheRunningProgramIsTheExecutable)
{
    const Vn::KString exe = AppPaths::getApplicationFile();
    EXPECT_TRUE(Vn::FileExists(exe)) << exe.c_str();
    // Tied to the test binary's name; renaming that target means changing this string.
    EXPECT_EQ(exe.extractFileName(), Vn::KString("shell_tests"));
}
