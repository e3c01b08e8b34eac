#pragma once
// Small helpers shared by the test executables.

// Defined in a ThreadSanitizer build.
#if defined(__SANITIZE_THREAD__)
#define TIVORE_TEST_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TIVORE_TEST_UNDER_TSAN 1
#endif
#endif

#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace testutil {

// A fresh temporary folder, removed with everything in it at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
private:
    std::string path_;
};

// Runs a command through /bin/sh; returns its exit status and fills output
// with what it wrote on standard output.
int run(const std::string& command, std::string* output = nullptr);

// Runs Debian's python3 (never another one on PATH) with a script given as
// text; arguments are passed as they are (quoted for the shell).
int runPython(const std::string& script, const std::vector<std::string>& args,
              std::string* output = nullptr);

// Whole file as bytes; empty when it cannot be read.
std::string readFile(const std::string& path);
// Every regular file directly in folder, by name, with its bytes.
std::map<std::string, std::string> filesIn(const std::string& folder);
bool writeFile(const std::string& path, const std::string& bytes);

// Folder of generator scripts and small text fixtures.
std::string dataDir();

// The processor time of the calling thread, in seconds: the work it did,
// however busy the machine.
inline double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// How many times the processor time of a piece of work is multiplied in
// this build: a ThreadSanitizer build (TIVORE_TEST_UNDER_TSAN, defined at
// the head of this file) checks every memory access and so takes several
// times the work of the others. A bound of processor time is multiplied by
// it.
#ifdef TIVORE_TEST_UNDER_TSAN
constexpr double kCheckedBuildSlowdown = 10.0;
#else
constexpr double kCheckedBuildSlowdown = 1.0;
#endif

} // namespace testutil
