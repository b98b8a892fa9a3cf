#include "OrvikSystem.h"
#include "EH.h"
#include "RefCounted.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace Vn;

namespace
{

std::vector<std::string> deleted;

// A long-lived object that records its deletion and may act from its destructor, as the
// program's singletons do (closing ports, deleting objects they own).
class Recorder : public AutoDelete
{
public:
    explicit Recorder(std::string n) : name(std::move(n)) {}
    ~Recorder() override
    {
        deleted.push_back(name);
        if (whenDeleted)
            whenDeleted();
    }
    std::function<void()> whenDeleted;

private:
    std::string name;
};

// Counts its deletions from any thread.
class CountedObject : public AutoDelete
{
public:
    ~CountedObject() override { deletions.fetch_add(1); }
    static std::atomic<int> deletions;
};
std::atomic<int> CountedObject::deletions{0};

std::string joined(const std::vector<std::string>& names)
{
    std::string s;
    for (const std::string& n : names)
        s += (s.empty() ? "" : ",") + n;
    return s;
}

// shutdown() deletes every object registered in the process, the singletons of other tests
// included, so each scenario runs in a fresh copy of the test program where only its own objects
// exist. The child's failures are printed there and turn into its exit code.
void runIsolated(const std::function<void()>& scenario)
{
    const std::string oldStyle = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            deleted.clear();
            EXPECT_EQ(0, OrvikSystem::hasAutoDeletes()) << "objects of another test are registered";
            scenario();
            if (::testing::Test::HasFailure())
            {
                std::fprintf(stderr, "deleted: %s\n", joined(deleted).c_str());
                std::exit(1);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, oldStyle);
}

} // namespace

TEST(OrvikSystemTest, ShutdownDeletesInRegistrationOrderAndNothingTwice)
{
    runIsolated(
        []
        {
            new Recorder("A");
            new Recorder("B");
            new Recorder("C");
            OrvikSystem::shutdown();
            EXPECT_EQ("A,B,C", joined(deleted));
            EXPECT_EQ(0, OrvikSystem::hasAutoDeletes());
            EXPECT_EQ(0, OrvikSystem::isShuttingDown());
        });

    // A deletes C from its destructor: C is deleted there, and its empty slot is skipped later.
    runIsolated(
        []
        {
            auto* a = new Recorder("A");
            new Recorder("B");
            auto* c = new Recorder("C");
            a->whenDeleted = [c] { delete c; };
            OrvikSystem::shutdown();
            EXPECT_EQ("A,C,B", joined(deleted));
        });

    // Objects deleted by their owners before the shutdown leave empty slots behind.
    runIsolated(
        []
        {
            new Recorder("A");
            auto* b = new Recorder("B");
            new Recorder("C");
            delete b;
            EXPECT_EQ(1, OrvikSystem::hasAutoDeletes());
            OrvikSystem::shutdown();
            EXPECT_EQ("B,A,C", joined(deleted));
        });

    // Removals and a nested shutdown are ignored while a shutdown runs.
    runIsolated(
        []
        {
            auto* a = new Recorder("A");
            auto* b = new Recorder("B");
            a->whenDeleted = [b]
            {
                EXPECT_EQ(1, OrvikSystem::isShuttingDown());
                OrvikSystem::RemoveAutoDelete(b);
                OrvikSystem::shutdown();
            };
            OrvikSystem::shutdown();
            EXPECT_EQ("A,B", joined(deleted));
        });
}

TEST(OrvikSystemTest, RegistrationKeepsOneEntryPerObject)
{
    runIsolated(
        []
        {
            EXPECT_EQ(0, OrvikSystem::hasAutoDeletes());
            auto* a = new Recorder("A");
            auto* b = new Recorder("B");
            auto* c = new Recorder("C");
            EXPECT_EQ(0, OrvikSystem::AddAutoDelete(a)); // already registered: its index
            EXPECT_EQ(2, OrvikSystem::AddAutoDelete(c));
            EXPECT_EQ(0, OrvikSystem::AddAutoDelete(nullptr));

            // Removal moves the later entries up; registering again appends.
            OrvikSystem::RemoveAutoDelete(b);
            EXPECT_EQ(1, OrvikSystem::AddAutoDelete(c));
            EXPECT_EQ(3, OrvikSystem::AddAutoDelete(b));
            Recorder stranger("S");
            OrvikSystem::RemoveAutoDelete(&stranger);
            OrvikSystem::RemoveAutoDelete(&stranger); // unknown now: ignored
            EXPECT_EQ(1, OrvikSystem::AddAutoDelete(c));

            OrvikSystem::shutdown();
            EXPECT_EQ("A,C,B", joined(deleted));
        });

    // A removed object is not deleted by the shutdown; its owner still can.
    runIsolated(
        []
        {
            new Recorder("A");
            auto* b = new Recorder("B");
            OrvikSystem::RemoveAutoDelete(b);
            OrvikSystem::shutdown();
            EXPECT_EQ("A", joined(deleted));
            delete b;
            EXPECT_EQ("A,B", joined(deleted));
        });
}

TEST(OrvikSystemTest, ObjectsCreatedDuringShutdownAreRefusedAndLaterOnesStartAFreshList)
{
    runIsolated(
        []
        {
            Recorder* lateborn = nullptr;
            auto* a = new Recorder("A");
            a->whenDeleted = [&lateborn]
            {
                lateborn = new Recorder("D");
                EXPECT_EQ(0, OrvikSystem::AddAutoDelete(lateborn));
            };
            new Recorder("B");
            OrvikSystem::shutdown();
            EXPECT_EQ("A,B", joined(deleted));
            EXPECT_EQ(0, OrvikSystem::hasAutoDeletes());
            ASSERT_NE(nullptr, lateborn);

            // D was never registered: the next shutdown deletes only what registered since.
            new Recorder("E");
            EXPECT_EQ(1, OrvikSystem::hasAutoDeletes());
            OrvikSystem::shutdown();
            EXPECT_EQ("A,B,E", joined(deleted));
            delete lateborn;
            EXPECT_EQ("A,B,E,D", joined(deleted));

            OrvikSystem::shutdown(); // no list: nothing happens
            EXPECT_EQ(0, OrvikSystem::hasAutoDeletes());
        });
}

namespace
{

class Counted : public RefCounted
{
public:
    explicit Counted(int& deletions) : deletions(deletions) {}
    ~Counted() override { ++deletions; }

private:
    int& deletions;
};

std::vector<std::string> errorLines;

void captureLine(char* line)
{
    errorLines.emplace_back(line);
}

} // namespace

// Singletons made on other threads (the timer thread's manager, made by a timer created on the
// message queue thread) register while the main thread registers its own.
TEST(OrvikSystemTest, ObjectsRegisteredFromSeveralThreadsAreAllDeletedOnce)
{
    runIsolated(
        []
        {
            constexpr int kPerThread = 200;
            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t)
            {
                threads.emplace_back(
                    [t]
                    {
                        (void)t;
                        for (int i = 0; i < kPerThread; ++i)
                            delete new CountedObject();
                        for (int i = 0; i < kPerThread; ++i)
                            new CountedObject();
                    });
            }
            for (std::thread& th : threads)
                th.join();
            EXPECT_EQ(4 * kPerThread, CountedObject::deletions.load());
            OrvikSystem::shutdown();
            EXPECT_EQ(8 * kPerThread, CountedObject::deletions.load());
            EXPECT_EQ(0, OrvikSystem::hasAutoDeletes());
        });
}

TEST(RefCountedTest, TheLastReleaseDeletesTheObjectOnce)
{
    int deletions = 0;
    auto* object = new Counted(deletions);
    EXPECT_EQ(1, object->getRefCount());
    object->addRef();
    object->addRef();
    object->release();
    object->release();
    EXPECT_EQ(0, deletions);
    EXPECT_EQ(1, object->getRefCount());
    object->release();
    EXPECT_EQ(1, deletions);
}

TEST(RefCountedTest, DeletingAReferencedObjectIsReportedInDebugBuilds)
{
    errorLines.clear();
    EH_set_output_func(captureLine);
    int deletions = 0;
    delete new Counted(deletions); // still holds its first reference
    auto* released = new Counted(deletions);
    released->release();
    EH_set_output_func(nullptr);

    EXPECT_EQ(2, deletions);
#ifdef NDEBUG
    EXPECT_TRUE(errorLines.empty());
#else
    ASSERT_EQ(1u, errorLines.size());
    EXPECT_NE(std::string::npos, errorLines[0].find("ERROR: assertion failed"));
#endif
}
