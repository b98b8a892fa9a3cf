#pragma once

#include "KString.h"

#include <exception>

namespace Vn
{

// The exception of the whole system: a user-readable message and nothing else. Thrown by value,
// caught by reference; interactive code shows what() to the user.
class Exception : public std::exception
{
public:
    Exception() : message("UNKNOWN") {}
    explicit Exception(const char* msg) : message(msg) {}
    explicit Exception(const KString& msg) : message(msg) {}
    ~Exception() override;
    const char* what() const noexcept override { return message.c_str(); }
    const KString& getMessage() const { return message; }

private:
    KString message;
};

// out becomes "", then receives the bytes of buffer up to its zero byte: at most bufferSize bytes
// when bufferSize > 1, the whole text when bufferSize < 0, nothing when it is 0 or 1 or buffer is
// null.
void SetString(KString& out, const char* buffer, int bufferSize);

} // namespace Vn
