#pragma once

#include "KString.h"

// File, path and system utilities of the foundation: whole-file reading and the one safe way to
// write a file, file and folder tests, folder chains, temporary and absolute names, the user's
// folders, opening documents, the system version and small number parsers.
//
// Paths are UTF-8 with "/" as separator. Most operations exist twice: a KString form with a
// capitalized name and a C-string form with a lower-case first letter; the C-string forms
// accept null (reported like a missing path). Booleans are int 0/1. Failures are reported
// through the result; nothing here throws (short of std::bad_alloc from KString).
namespace Vn
{

// ---- whole files

// Reads the whole file into a new heap block of exactly `size` bytes (no terminating zero; an
// empty file gives a valid block with size 0). The caller owns the block and gives it back with
// freeMemoryMappedFile. On failure returns null, sets size to 0 and, when error is not null,
// stores the reason: "cannot open '<path>': <the system's reason>" (a folder is "Is a directory",
// any other file that is not a regular one "not a regular file"), "cannot read '<path>': larger
// than 2 GB", "cannot read '<path>': <the system's reason>" (or "the file ended early" when it
// delivered fewer bytes than it claimed) or "out of memory (trying to allocate <n> bytes).".
void* getMemoryMappedFile(const KString& path, int& size, KString* error = nullptr);
void freeMemoryMappedFile(void* buffer); // null is ignored

// The largest file getMemoryMappedFile reads.
constexpr int WholeFileLimit = 0x7FFFFFFE;

// Reads a file that may hold at most maxSize bytes (0 up to WholeFileLimit), as
// getMemoryMappedFile reads it. A larger file is not read: its size is known before any byte is
// read, and the result is null with size 0, tooLarge 1 and error untouched, so the caller says
// why in its own words. Otherwise tooLarge is 0 and the rest is as getMemoryMappedFile's.
void* readFileAtMost(const KString& path, int maxSize, int& size, int& tooLarge, KString* error = nullptr);
// The same for a descriptor the caller holds open, such as standard input (a pipe, a terminal or
// a redirected file), read from its current position; name stands for it in the messages. What is
// not a regular file is read until its end but never past maxSize + 1 bytes: more than maxSize is
// tooLarge. The descriptor stays open.
void* readDescriptorAtMost(int fd, const KString& name, int maxSize, int& size, int& tooLarge,
                           KString* error = nullptr);

// Every file the program writes goes through here. The bytes go to a new temporary file in the
// target's folder, which is flushed to disk and then renamed over the target, so the target is
// either the complete old file or the complete new one. A target that is a symbolic link is
// followed: the file it points to is replaced. A replaced file keeps its permission bits (and,
// where allowed, its owner); a new file gets 0666 less the creation mask.
// Returns 1 on success. On failure returns 0, removes the temporary file, leaves an existing
// target untouched and, when error is not null, stores "cannot write '<path>': <reason>", the
// reason being the system's ("Permission denied", "No space left on device", ...) or "the folder
// '<folder>' does not exist".
// A target that exists but is not a regular file (a folder, a device) is refused.
// The temporary file is named "." + the target's file name (its first 100 bytes) + "." + six
// letters and digits, and stays locked (flock) by its writer from creation until the rename.
// Each call first removes what earlier writers killed part-way left of this target's temporary
// files (RemoveLeftoverTempFiles).
int WriteWholeFile(const KString& path, const void* data, int size, KString* error = nullptr);

// The age in seconds from which a temporary file of WriteWholeFile that nobody holds locked
// counts as left over. It covers the instant between the file's creation and its lock.
constexpr int LeftoverTempFileMinAge = 5;

// Removes the temporary files that writers of path (WriteWholeFile, in this or another process)
// left behind when they were killed mid-write. A symbolic link at path is followed as
// WriteWholeFile follows it. A file beside the target is removed only when all hold: its name is
// exactly the temporary name pattern of this target, it is a regular file owned by the effective
// user, it is at least LeftoverTempFileMinAge seconds old (modification time), and its lock can be
// taken without waiting (so no live writer is using it). Everything else is left alone. Returns
// how many files were removed; failures only mean that nothing more is removed.
int RemoveLeftoverTempFiles(const KString& path);

// ---- file and folder tests and operations

int FileExists(const KString& path); // exists and is not a folder
int fileExists(const char* path);
int DirExists(const KString& path); // exists and is a folder
int dirExists(const char* path);
int DirOrFileExists(const KString& path);
int dirOrFileExists(const char* path);
int FileIsReadOnly(const KString& path); // 1 when the process cannot write it, also when missing
int fileIsReadOnly(const char* path);
int FileRename(const KString& from, const KString& to);
int fileRename(const char* from, const char* to);
int FileDelete(const KString& path); // a file or an empty folder
int fileDelete(const char* path);
// Creates the file or empties it. Note the inverted result: 0 on success, non-zero (the error
// number) on failure.
int TruncateFile(const KString& path);
int truncateFile(const char* path);
// The size in bytes; -1 when the path cannot be opened for reading or is a folder.
long long getFileSize(const KString& path);
long long getFileSize(const char* path);
int isFileSystemRoot(const char* path); // exactly "/"

// Makes sure the folder and all its parents exist (new folders get 0777 less the creation
// mask). The walk upwards stops at "/" or an existing folder; it gives up (0) at a relative
// name without "/" and at a missing folder directly under the root, so relative paths only
// succeed when they already exist. A missing folder given with a trailing "/" is created but
// reported as 0 (its last step asks to create the same folder twice).
int ForceDirectories(const KString& path);
int forceDirectories(const char* path);

// 1 when the first byte behind leading double quotes and control bytes/blanks is "/" and
// something follows it ("/" alone is not absolute).
int IsAbsoluteFilename(const KString& name);
// name when it is absolute, else base and name joined with exactly one "/" between them
// (unless name starts with "/" or base ends with one).
KString MakeAbsoluteFilename(const KString& name, const KString& base);
// A name not taken by a file: <folder>/<prefix><n><extension> for the first n = 1, 2, ... that
// is free (a folder of that name does not count as taken). By default folder = base (or "/tmp"
// when base is empty), prefix "temp" and extension ".tmp". When base names an existing file,
// the folder is that file's folder ("." for a name without one), the prefix its whole file
// name and the extension its extension. The name is only chosen, not created.
KString GetTempFilename(const KString& base);

// ---- user folders and platform services

// $HOME when set and not empty; else the user database's home folder; else "~".
KString getHomeDirectory();
KString getMyDocumentsDirectory(); // home + "/Documents"
KString getOrvikSettingsBaseDir(); // home + "/.Torvex Halden", the folder of the settings file

// Opens file with the desktop's default application: the opener gets the URL "file:///" + file
// (blanks, single and double quotes escaped as %20, %27, %22) as its one argument, and this
// call waits for it. 1 when it exits with status 0. params and dir are not used; null or an
// empty file gives 0.
int ExecuteFile(const char* file, const char* params = nullptr, const char* dir = nullptr);
// Opens url (an address such as "http://127.0.0.1:8690/", passed on as it is) with the desktop's
// opener, in a process group of its own so that a browser it starts outlives a command-line
// program ended with Ctrl+C; waits for the opener. 1 when it exits with status 0.
int OpenUrlInBrowser(const char* url);

KString getEditionName(); // ""

// The system version word (bits 8-15 the major version in BCD, bits 4-7 the minor version,
// bits 0-3 the patch level), asked from the platform on first use and cached; -1 (asked again
// next time) when it cannot be determined. Safe to call from any thread.
int getSystemVersionWord();
// The pieces of a version word; 0 for the unknown word -1.
int versionWordMajor(int word);
int versionWordMinor(int word);
int versionWordPatch(int word);
// 1 when word is a known version at least major.minor.
int versionWordAtLeast(int word, int major, int minor);

int needPlatform(); // 1 when the system version can be determined
int getOSVersionMajor();
int getOSVersionMinor();
int getOSVersionMinorMinor();
KString getOSVersionString(); // "%d.%d.%d", or "(unknown OSX version)"
int isTiger();                // at least 10.4
int isLeopard();              // at least 10.5
int isSnowleopard();          // at least 10.6
int isLion();                 // at least 10.7

// ---- number parsing

// Reads one number at the 1-based byte position pos (values below 1 count as 1): an optional
// "+" or "-", an optional hexadecimal marker "$" or "0x" (a sign may also follow the marker when
// none came before it), then decimal or hexadecimal digits; values beyond 32 bits wrap. Returns
// the number of bytes taken, 0 when there is no number (value is then left unchanged). An
// unsigned "0x" without digits is the number 0 of length 1.
int parseNumber(const KString& text, int pos, int& value);
// 1 when the whole text is one number; value is set whenever a number starts the text.
int parseNumber(const KString& text, int& value);
// The value of the hexadecimal (resp. decimal) digits from the 0-based position pos; count is
// the number of digits read (0 also for a position outside the text). Values wrap at 32 bits.
int parseHex(const KString& text, int pos, int& count);
int parseInt(const KString& text, int pos, int& count);
double parseDouble(const KString& text); // the C library's atof

} // namespace Vn
