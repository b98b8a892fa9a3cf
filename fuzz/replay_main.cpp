// Runs every file of the given folders (or the given files) once through a fuzz target's entry
// point, without libFuzzer: the test command replays the kept corpora this way, so an input that
// once found a fault keeps guarding against it. A broken invariant traps, which fails the test.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace
{

int replayFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 0;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A copy of exactly the input's size, so reading past it is caught by the sanitizers.
    std::vector<uint8_t> exact(bytes);
    LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    int replayed = 0;
    int unreadable = 0;
    for (int i = 1; i < argc; ++i)
    {
        const std::filesystem::path arg(argv[i]);
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(arg))
        {
            for (const auto& entry : std::filesystem::directory_iterator(arg))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        }
        else
            files.push_back(arg);
        for (const auto& f : files)
        {
            if (replayFile(f))
                ++replayed;
            else
                ++unreadable;
        }
    }
    std::printf("%d inputs replayed\n", replayed);
    return replayed > 0 && unreadable == 0 ? 0 : 1;
}
