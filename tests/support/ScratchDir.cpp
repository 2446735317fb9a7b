/*
 * Gives a test its own directory and temporary environment values, both undone by destructors. The
 * file helpers build paths under the directory made in the constructor, while read and exists take
 * full paths.
 */
#include "ScratchDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

ScratchDir::ScratchDir()
{
    std::string tmpl = (fs::temp_directory_path() / "sonvera-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the final name can be copied only after the
    // call.
    if (mkdtemp(tmpl.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

ScratchDir::~ScratchDir()
{
    // The error_code overloads keep filesystem failures from throwing out of the destructor.
    std::error_code ec;
    // Restore write permission on anything a test made read-only.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::string ScratchDir::file(const std::string& relative) const
{
    return path_ + "/" + relative;
}

std::string ScratchDir::write(const std::string& relative, const std::string& content) const
{
    std::string full = file(relative);
    fs::create_directories(fs::path(full).parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out << content;
    // The stream is closed on return, so the caller can open the path at once.
    return full;
}

std::string ScratchDir::mkdirs(const std::string& relative) const
{
    std::string full = file(relative);
    fs::create_directories(full);
    return full;
}

std::string ScratchDir::read(const std::string& fullPath)
{
    std::ifstream in(fullPath, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool ScratchDir::exists(const std::string& fullPath)
{
    std::error_code ec;
    return fs::exists(fullPath, ec);
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name)
{
    // Copy the old value before setenv can invalidate the pointer; had_ tells an unset variable
    // from an empty one.
    if (const char* old = std::getenv(name)) {
        had_ = true;
        old_ = old;
    }
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv()
{
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}
