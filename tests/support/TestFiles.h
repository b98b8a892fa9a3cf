#pragma once

// Reading files whole in tests.

#include <cstdio>
#include <string>

namespace Vn
{

// The whole content of the file at p, or "<missing>" when it cannot be opened.
inline std::string readWholeTestFile(const std::string& p)
{
    std::string content;
    FILE* f = std::fopen(p.c_str(), "rb");
    if (f == nullptr)
        return "<missing>";
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        content.append(buffer, n);
    std::fclose(f);
    return content;
}

} // namespace Vn
