#pragma once

#include "KString.h"

namespace Vn
{

// The operating-system services behind the portable file and system utilities (FileUtils): the
// user database, the desktop's document opener, the system version and the file creation mask.
// This is the only place that knows which system it runs on; everything above it calls these
// functions instead of including platform headers. All functions may be called from any thread.
namespace SystemPlatform
{

// The home folder of the user running the process, from the user database; "" when the user
// has no entry or the entry has no home folder.
KString userHomeFromDatabase();

// Which process group the document opener runs in. In the caller's, a Ctrl+C in the caller's
// terminal also reaches the opener and whatever it starts; in a group of its own, a browser the
// opener starts outlives a command-line program that is ended with Ctrl+C.
enum class OpenerGroup
{
    Caller,
    Own,
};

// Starts the desktop's document opener with url as its one argument (no command shell is
// involved) and waits for it to end. Returns its exit status, or -1 when it could not be
// started or did not end normally (killed by a signal).
int runDocumentOpener(const KString& url, OpenerGroup group = OpenerGroup::Caller);

// The system version word (bits 8-15 the major version as two BCD digits, bits 4-7 the minor
// version, bits 0-3 the patch level) of the running system; -1 when it cannot be determined.
int systemVersionWord();

// The version word for a system release text such as "6.1.0-18-amd64": the leading
// "major.minor[.patch]" numbers, the rest ignored; a missing patch level counts as 0. -1 when
// the text (or null) does not start with "major.minor". Values too large for their field are
// clamped (major to 99, minor and patch to 15) so that "is at least" comparisons stay right.
int versionWordFromRelease(const char* release);

// The permission bits that new files lose (the process's umask), read without changing it.
int fileCreationMask();

} // namespace SystemPlatform
} // namespace Vn
