// A temporary directory removed with everything in it when the object dies.
#pragma once

#include <string>

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + relative
    std::string file(const std::string& relative) const;
    // Writes a file (creating parent folders) and returns its full path.
    std::string write(const std::string& relative, const std::string& content) const;
    // Creates a folder (and parents) and returns its full path.
    std::string mkdirs(const std::string& relative) const;
    static std::string read(const std::string& fullPath);
    static bool exists(const std::string& fullPath);

private:
    std::string path_;
};

// Sets an environment variable for the lifetime of the object and restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};
