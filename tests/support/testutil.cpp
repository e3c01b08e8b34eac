/*
 * Gives tests a temporary folder, whole-file access and child processes. runPython quotes the
 * script and each argument into one command line for run, which collects the output and folds the
 * way the child ended into one int. Failures of run, readFile and writeFile come back as -1, an
 * empty string or false.
 */
#include "testutil.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

namespace testutil {

TempDir::TempDir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "tivore-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    // mkdtemp needs a writable, terminated buffer, as it replaces the X's in place.
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("cannot create a temporary folder");
    path_ = buf.data();
}

TempDir::~TempDir()
{
    // With an error code a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

static std::string shellQuote(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        // Nothing can be escaped inside single quotes, so the quote is closed and reopened: it's
        // becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

int run(const std::string& command, std::string* output)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char chunk[4096];
    size_t n;
    // Reading to the end before pclose keeps a child with much output from blocking on a full
    // pipe.
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        text.append(chunk, n);
    int status = pclose(pipe);
    if (output)
        *output = text;
    if (status == -1)
        return -1;
    // An end by signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int runPython(const std::string& script, const std::vector<std::string>& args, std::string* output)
{
    std::string cmd = "/usr/bin/python3 -c " + shellQuote(script);
    for (const auto& a : args)
        cmd += " " + shellQuote(a);
    return run(cmd, output);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::string();
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::map<std::string, std::string> filesIn(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = readFile(entry.path().string());
    return files;
}

bool writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Tested after close, so a failed final flush counts too.
    return static_cast<bool>(out);
}

std::string dataDir()
{
    if (const char* d = std::getenv("TIVORE_TEST_DATA_DIR"))
        return d;
    return TIVORE_TEST_DATA_DIR;
}

} // namespace testutil
