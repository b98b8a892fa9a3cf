#pragma once

// The texts the shell itself shows, in one place, so tests compare the exact words.
namespace ShellTexts
{

// The box shown when the window cannot be set up; the exception's message goes between the two
// parts.
inline constexpr const char* FatalErrorTitle = "Fatal Error";
inline constexpr const char* FatalErrorIntro = "The following error occurred:\n";
inline constexpr const char* FatalErrorOutro = "\nThis program will close now.";

// The error box when the desktop's opener (xdg-open) fails on a link to a file of the program's;
// %s: the file's full path.
inline constexpr const char* OpenerFailed = "The desktop could not open\n%s\nOpen it with your web browser.";

} // namespace ShellTexts
