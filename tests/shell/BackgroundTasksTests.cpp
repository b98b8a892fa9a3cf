// Opening documents off the message thread, with a stand-in for xdg-open that holds until the
// test releases it and then exits with the status the test chose.
#include "BackgroundTasks.h"
#include "ShellTestSupport.h"

#include <cstdlib>
#include <string>

namespace
{

class BackgroundTasksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = makeTemporaryFolder("opener");
        ASSERT_TRUE(folder.isDirectory());
        const juce::String dir = folder.getFullPathName();
        const juce::File script = folder.getChildFile("xdg-open");
        ASSERT_TRUE(script.replaceWithText("#!/bin/sh\n"
                                           "printf '%s' \"$1\" > '" + dir + "/argument.tmp'\n"
                                           "mv '" + dir + "/argument.tmp' '" + dir + "/argument'\n"
                                           "while [ ! -e '" + dir + "/release' ]; do sleep 0.01; done\n"
                                           "exit $(cat '" + dir + "/status')\n",
                                           false, false, "\n"));
        ASSERT_TRUE(script.setExecutePermission(true));
        const char* path = std::getenv("PATH");
        savedPath = path != nullptr ? path : "";
        ::setenv("PATH", (dir.toStdString() + ":" + savedPath).c_str(), 1);
    }

    void TearDown() override
    {
        release();
        // Every opener of the test has ended before its folder goes.
        EXPECT_TRUE(pumpUntil([] { return BackgroundTasks::running() == 0; }, 10000));
        ::setenv("PATH", savedPath.c_str(), 1);
        folder.deleteRecursively();
    }

    void exitStatus(int status) { ASSERT_TRUE(folder.getChildFile("status").replaceWithText(juce::String(status))); }
    void release() { folder.getChildFile("release").create(); }
    bool openerRunning() const { return folder.getChildFile("argument").exists(); }
    juce::String openerArgument() const { return folder.getChildFile("argument").loadFileAsString(); }

    // Opens a document; the report is recorded.
    bool open(const char* file)
    {
        return openDocumentInBackground(Vn::KString(file), [this](bool ok) {
            reports.push_back(ok);
            onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        });
    }

    juce::File folder;
    std::string savedPath;
    std::vector<bool> reports;
    bool onMessageThread = true;
};

} // namespace

TEST_F(BackgroundTasksTest, ReturnsWhileTheOpenerRunsAndReportsItsResultOnTheMessageThread)
{
    struct
    {
        int status;
        bool ok;
    } cases[] = {{0, true}, {3, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE("opener exit status " + std::to_string(c.status));
        reports.clear();
        folder.getChildFile("release").deleteFile();
        folder.getChildFile("argument").deleteFile();
        exitStatus(c.status);

        ASSERT_TRUE(open("/tmp/My Dumps/set 1.syx"));
        // Returned although the opener cannot end before the release.
        ASSERT_TRUE(pumpUntil([&] { return openerRunning(); }, 10000));
        EXPECT_TRUE(openerArgument().endsWith("/My%20Dumps/set%201.syx")) << openerArgument();
        EXPECT_EQ(BackgroundTasks::running(), 1);
        EXPECT_TRUE(reports.empty());

        release();
        ASSERT_TRUE(pumpUntil([&] { return !reports.empty(); }, 10000));
        EXPECT_EQ(reports, std::vector<bool>{c.ok});
        EXPECT_EQ(BackgroundTasks::running(), 0);
    }
    EXPECT_TRUE(onMessageThread);
}

TEST_F(BackgroundTasksTest, ShutdownWaitsForOpenersThatEnd)
{
    exitStatus(0);
    release(); // each opener ends as soon as it has started
    ASSERT_TRUE(open("/tmp/a.syx"));
    ASSERT_TRUE(open("/tmp/b.syx"));
    EXPECT_EQ(BackgroundTasks::shutdown(10000), 0);
    EXPECT_EQ(BackgroundTasks::running(), 0);
    // Both reports were posted before shutdown returned.
    pumpMessages(20);
    EXPECT_EQ(reports, std::vector<bool>({true, true}));
}

TEST_F(BackgroundTasksTest, ShutdownLeavesAHangingOpenerBehindAndItNeverReports)
{
    exitStatus(0);
    ASSERT_TRUE(open("/tmp/hanging.syx"));
    ASSERT_TRUE(pumpUntil([&] { return openerRunning(); }, 10000));

    EXPECT_EQ(BackgroundTasks::shutdown(50), 1);
    EXPECT_EQ(BackgroundTasks::running(), 1);

    release();
    // running() drops after the point where the report would have been posted.
    ASSERT_TRUE(pumpUntil([] { return BackgroundTasks::running() == 0; }, 10000));
    pumpMessages(20);
    EXPECT_TRUE(reports.empty());

    // Requests after a shutdown run as usual.
    ASSERT_TRUE(open("/tmp/later.syx"));
    ASSERT_TRUE(pumpUntil([&] { return !reports.empty(); }, 10000));
    EXPECT_EQ(reports, std::vector<bool>{true});
}
