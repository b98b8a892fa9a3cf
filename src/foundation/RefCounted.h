#pragma once

namespace Vn
{

// An intrusive reference count for objects that belong to one thread at a time (the count is a
// plain integer). A new object holds one reference; the release that drops the last one deletes it.
class RefCounted
{
public:
    RefCounted() = default;
    virtual ~RefCounted();

    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    void addRef() { ++refCount; }
    void release()
    {
        if (--refCount == 0)
            delete this;
    }
    int getRefCount() const { return refCount; }

private:
    int refCount = 1;
};

} // namespace Vn
