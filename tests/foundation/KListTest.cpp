/*
 * Checks the list's size, capacity and content through its public calls, with lists of pointers
 * into a fixed array, so that entries can be compared by address. Helpers build a list of the
 * first n objects and turn lists or index sets into vectors, which lets a whole list be compared
 * in one expectation. Capacity is checked apart from count, since several operations must change
 * one and leave the other. The last tests cover ownership of the pointed-to objects, copying, and
 * virtual dispatch from the base class.
 */
#include "KList.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Vn;

namespace
{

// Fixed objects whose addresses the lists hold.
int g_objects[100];

// i must lie in 0 to 99, the bounds of g_objects.
int* obj(int i)
{
    return &g_objects[i];
}

// Capacity follows from growth by add: up to 16 entries give an array of 16, and 20 entries give
// 32. The tests below rely on these numbers.
KList<int*> makeList(int n)
{
    KList<int*> list;
    for (int i = 0; i < n; ++i)
        list.add(obj(i));
    return list;
}

std::vector<int*> entries(const KList<int*>& list)
{
    std::vector<int*> out;
    for (int i = 0; i < list.count(); ++i)
        out.push_back(list.get(i));
    return out;
}

std::vector<int*> objs(std::initializer_list<int> indices)
{
    std::vector<int*> out;
    for (int i : indices)
        out.push_back(obj(i));
    return out;
}

// The counter is static and so shared by all instances; a test has to zero it before use.
struct Counted
{
    static int destroyed;
    ~Counted() { ++destroyed; }
};
int Counted::destroyed = 0;

} // namespace

TEST(KListTest, GrowsFrom16ByDoublingAndKeepsEntries)
{
    KList<int*> list;
    EXPECT_EQ(list.getCapacity(), 0);
    EXPECT_EQ(list.count(), 0);

    std::vector<int> capacityAfter; // capacity after adding entry number i + 1
    for (int i = 0; i < 65; ++i)
    {
        // add returns the new count, not the index of the entry.
        EXPECT_EQ(list.add(obj(i)), i + 1);
        capacityAfter.push_back(list.getCapacity());
    }
    EXPECT_EQ(capacityAfter[0], 16);
    EXPECT_EQ(capacityAfter[15], 16);
    EXPECT_EQ(capacityAfter[16], 32);
    EXPECT_EQ(capacityAfter[31], 32);
    EXPECT_EQ(capacityAfter[32], 64);
    EXPECT_EQ(capacityAfter[63], 64);
    EXPECT_EQ(capacityAfter[64], 128);
    for (int i = 0; i < 65; ++i)
        EXPECT_EQ(list.get(i), obj(i)) << i;
}

// Growth starts from whatever capacity is set, not from a multiple of 16: with 3 slots full, the
// fourth add doubles to 6.
TEST(KListTest, GrowthAfterSmallCapacityDoublesTheCount)
{
    KList<int*> list;
    list.clear(3);
    for (int i = 0; i < 4; ++i)
        list.add(obj(i));
    EXPECT_EQ(list.getCapacity(), 6);
    EXPECT_EQ(entries(list), objs({0, 1, 2, 3}));
}

TEST(KListTest, AddingAnOwnEntryWhileGrowing)
{
    // The argument refers into the array that growing replaces.
    KList<int*> list = makeList(16);
    ASSERT_EQ(list.getCapacity(), 16);
    // All 16 slots are in use, so this add must grow. Finding obj(0) in slot 16 shows that the
    // value was still readable when it was stored.
    list.add(*list.begin());
    EXPECT_EQ(list.count(), 17);
    EXPECT_EQ(list.get(16), obj(0));
}

TEST(KListTest, Remove)
{
    struct Case
    {
        int index;
        int result;
        std::vector<int> after;
    };
    // Index 4 equals the count and is the first one past the end. A refused index returns 0 and
    // leaves the entries alone; a valid one returns 1 and closes the gap in order.
    const Case cases[] = {
        {-1, 0, {0, 1, 2, 3}}, {4, 0, {0, 1, 2, 3}}, {100, 0, {0, 1, 2, 3}},
        {0, 1, {1, 2, 3}},     {2, 1, {0, 1, 3}},    {3, 1, {0, 1, 2}},
    };
    for (const Case& c : cases)
    {
        KList<int*> list = makeList(4);
        EXPECT_EQ(list.remove(c.index), c.result) << c.index;
        std::vector<int*> expected;
        for (int i : c.after)
            expected.push_back(obj(i));
        EXPECT_EQ(entries(list), expected) << c.index;
        EXPECT_EQ(list.getCapacity(), 16) << c.index;
    }
}

// Without an argument clear keeps the array for reuse. With one, the argument becomes the new
// capacity, where 0 and negative values leave no array at all.
TEST(KListTest, ClearKeepsOrReplacesTheArray)
{
    KList<int*> list = makeList(20);
    int** array = list.begin();
    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.getCapacity(), 32);
    EXPECT_EQ(list.begin(), array);

    list = makeList(20);
    list.clear(0);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.getCapacity(), 0);
    EXPECT_EQ(list.begin(), nullptr);
    list.add(obj(1));
    // From capacity 0 the growth begins again at 16, as in a new list.
    EXPECT_EQ(list.getCapacity(), 16);

    list = makeList(3);
    list.clear(-5);
    EXPECT_EQ(list.getCapacity(), 0);

    list = makeList(3);
    list.clear(40);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.getCapacity(), 40);
}

TEST(KListTest, SetCapacity)
{
    struct Case
    {
        int capacity;
        // Nonzero carries over as many entries as fit the new capacity, so 5 entries cut to 3
        // leave the first three. Zero empties the list whenever the capacity changes, even if the
        // entries would fit.
        int keep;
        int expectedCapacity;
        std::vector<int> after;
    };
    // Every case starts from five entries in an array of 16.
    const Case cases[] = {
        {16, 0, 16, {0, 1, 2, 3, 4}}, // same capacity: nothing happens, even with keep == 0
        {40, 1, 40, {0, 1, 2, 3, 4}},
        {5, 1, 5, {0, 1, 2, 3, 4}},
        {3, 1, 3, {0, 1, 2}},
        {0, 1, 0, {}},
        {-7, 1, 0, {}},
        {40, 0, 40, {}},
        {2, 0, 2, {}},
    };
    for (const Case& c : cases)
    {
        KList<int*> list = makeList(5);
        ASSERT_EQ(list.getCapacity(), 16);
        list.setCapacity(c.capacity, c.keep);
        EXPECT_EQ(list.getCapacity(), c.expectedCapacity) << c.capacity << "/" << c.keep;
        std::vector<int*> expected;
        for (int i : c.after)
            expected.push_back(obj(i));
        EXPECT_EQ(entries(list), expected) << c.capacity << "/" << c.keep;
    }
}

TEST(KListTest, IndexOfFindsTheFirstEqualPointer)
{
    KList<int*> list;
    list.add(obj(1));
    list.add(nullptr);
    list.add(obj(2));
    list.add(obj(1));
    EXPECT_EQ(list.indexOf(obj(1)), 0);
    EXPECT_EQ(list.indexOf(obj(2)), 2);
    EXPECT_EQ(list.indexOf(nullptr), 1);
    EXPECT_EQ(list.indexOf(obj(3)), -1);
    // Removing slot 0 leaves null, obj(2), obj(1), so the second obj(1) moves from index 3 to 2
    // and becomes the first match.
    list.remove(0);
    EXPECT_EQ(list.indexOf(obj(1)), 2);

    // Entries behind the count are not searched.
    list.clear();
    EXPECT_EQ(list.indexOf(obj(2)), -1);
}

TEST(KListTest, SetItemOverwrites)
{
    KList<int*> list = makeList(3);
    list.setItem(1, obj(9));
    EXPECT_EQ(entries(list), objs({0, 9, 2}));
}

// The list holds plain pointers and the caller owns the objects. remove, both forms of clear and
// the list's destructor each drop an entry here, and none may run ~Counted.
TEST(KListTest, NeverDeletesItsEntries)
{
    Counted::destroyed = 0;
    Counted* a = new Counted;
    Counted* b = new Counted;
    {
        // The inner scope ends the list while it still holds b, so the destructor is covered
        // before the counter is checked.
        KList<Counted*> list;
        list.add(a);
        list.add(b);
        list.remove(0);
        list.clear();
        list.add(a);
        list.clear(0);
        list.add(b);
    }
    EXPECT_EQ(Counted::destroyed, 0);
    delete a;
    delete b;
    EXPECT_EQ(Counted::destroyed, 2);
}

// A copy has its own array but points to the same objects, so replacing or adding entries in one
// list must not show in the other.
TEST(KListTest, CopiesAreIndependentViews)
{
    KList<int*> original = makeList(3);
    KList<int*> copy(original);
    original.setItem(0, obj(7));
    original.add(obj(8));
    EXPECT_EQ(entries(copy), objs({0, 1, 2}));
    EXPECT_EQ(entries(original), objs({7, 1, 2, 8}));

    // The target starts with more entries than the source, so assignment must also lower the count
    // from 30 to 4.
    KList<int*> assigned = makeList(30);
    assigned = original;
    EXPECT_EQ(entries(assigned), objs({7, 1, 2, 8}));
    const KList<int*>& same = assigned;
    // Self-assignment through a second name: the entries must survive, which they would not if the
    // array were freed before being copied.
    assigned = same;
    EXPECT_EQ(entries(assigned), objs({7, 1, 2, 8}));

    KList<int*> empty;
    KList<int*> emptyCopy(empty);
    EXPECT_EQ(emptyCopy.count(), 0);
    // A copy of a list without an array must still be able to grow.
    EXPECT_EQ(emptyCopy.add(obj(1)), 1);
}

TEST(KListTest, DerivedListsSeeTheirOverrides)
{
    // Derived lists (alias lists, for instance) rely on add reaching setCapacity virtually.
    struct CountingList : KList<int*>
    {
        int setCapacityCalls = 0;
        void setCapacity(int capacity, int keep) override
        {
            ++setCapacityCalls;
            // Forwarding is required: the base version does the actual resizing, and add depends
            // on it for room.
            KList<int*>::setCapacity(capacity, keep);
        }
    };
    CountingList list;
    for (int i = 0; i < 17; ++i)
        list.add(obj(i));
    // 17 adds resize twice: from 0 to 16 on the first and from 16 to 32 on the last.
    EXPECT_EQ(list.setCapacityCalls, 2);
    KList<int*>& base = list;
    // The call goes through a base reference, so the third count shows that clear with a capacity
    // also reaches the override.
    base.clear(4);
    EXPECT_EQ(list.setCapacityCalls, 3);
}
