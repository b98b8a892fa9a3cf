/*
 * Tries a throwaway Xlib connection and turns a failure into a message built from a printf
 * pattern.
 */
#include "DisplayCheck.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

std::string formatted(const char* pattern, const std::string& a, const std::string& b = {})
{
    // The pattern's length still counts the %s marks that the arguments replace, so the text and
    // its terminator fit.
    std::vector<char> text(std::char_traits<char>::length(pattern) + a.size() + b.size() + 1);
    // NotSet has a single %s, and snprintf ignores the surplus b.
    std::snprintf(text.data(), text.size(), pattern, a.c_str(), b.c_str());
    return text.data();
}

} // namespace

std::optional<std::string> DisplayCheck::problem(const std::string& command)
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || name[0] == '\0')
        return formatted(DisplayCheckTexts::NotSet, command);
    Display* display = XOpenDisplay(name);
    if (display == nullptr)
        return formatted(DisplayCheckTexts::CannotOpen, command, name);
    XCloseDisplay(display);
    return std::nullopt;
}
