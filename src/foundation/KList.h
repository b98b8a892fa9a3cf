#pragma once

#include <type_traits>

namespace Vn
{

// A growable array of pointers: the list behind every list of objects and listeners. The list never
// owns what its entries point to; destroying or clearing it frees only its own array, and owners
// delete their objects themselves. Capacity starts at 16 on the first add and then doubles.
//
// Not synchronized: the owner of a shared list guards it with its own lock. Index accessors and
// setItem do not check their index; callers stay within 0..count() - 1.
//
// Copies copy the pointers (never the objects), so a copy is another non-owning view.
template <typename T>
class KList
{
    static_assert(std::is_pointer<T>::value, "KList holds pointers only");

public:
    KList() = default;

    KList(const KList& other) { copyFrom(other); }

    KList& operator=(const KList& other)
    {
        if (this != &other)
        {
            delete[] items;
            items = nullptr;
            n = 0;
            cap = 0;
            copyFrom(other);
        }
        return *this;
    }

    virtual ~KList() { delete[] items; }

    virtual void setItem(int index, const T& item) { items[index] = item; }

    // Count becomes 0; the array is kept for reuse.
    virtual void clear() { n = 0; }

    // Count becomes 0 and the array is replaced by one of the given capacity (none for <= 0).
    virtual void clear(int capacity)
    {
        n = 0;
        setCapacity(capacity, 0);
    }

    // Appends item; returns the new count.
    virtual int add(const T& item)
    {
        // item may refer to an entry of this list, which growing frees: take the value first.
        T value = item;
        if (n == cap)
        {
            if (cap == 0)
                setCapacity(16, 0);
            else
                setCapacity(n * 2, 1);
        }
        items[n] = value;
        return ++n;
    }

    // Removes the entry at index, shifting the later ones down. 1 when index was valid, else 0.
    virtual int remove(int index)
    {
        if (index < 0 || index >= n)
            return 0;
        for (int i = index + 1; i < n; ++i)
            items[i - 1] = items[i];
        --n;
        return 1;
    }

    // Replaces the array by one of the given capacity (negative counts as 0); nothing happens when
    // the capacity stays the same. A smaller capacity cuts the count. keep != 0 copies the entries;
    // keep == 0 drops them (the count becomes 0), so no entry is ever left uninitialised.
    virtual void setCapacity(int capacity, int keep)
    {
        if (capacity < 0)
            capacity = 0;
        if (capacity == cap)
            return;
        if (capacity < n)
            n = capacity;
        T* fresh = capacity > 0 ? new T[capacity] : nullptr;
        if (keep)
        {
            for (int i = 0; i < n; ++i)
                fresh[i] = items[i];
        }
        else
        {
            n = 0;
        }
        delete[] items;
        items = fresh;
        cap = capacity;
    }

    int count() const { return n; }
    int getCapacity() const { return cap; }
    int isEmpty() const { return n == 0; }
    T get(int index) const { return items[index]; }

    // Index of the first entry equal to item (pointer equality), or -1.
    int indexOf(const T& item) const
    {
        for (int i = 0; i < n; ++i)
        {
            if (items[i] == item)
                return i;
        }
        return -1;
    }

    // Range-for support over the current entries; invalidated by any change of the list.
    T* begin() const { return items; }
    T* end() const { return items + n; }

private:
    void copyFrom(const KList& other)
    {
        if (other.cap > 0)
        {
            items = new T[other.cap];
            cap = other.cap;
            for (int i = 0; i < other.n; ++i)
                items[i] = other.items[i];
            n = other.n;
        }
    }

    T* items = nullptr;
    int n = 0;
    int cap = 0;
};

} // namespace Vn
