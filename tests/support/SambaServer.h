// A real Samba server (Debian's smbd) for tests: a share in a temporary
// folder, a configuration of its own on a free loopback port, one user with
// a password in its own passdb. Nothing outside the temporary folder is
// written (private, lock, state, cache, pid and log folders are all in it),
// and no system service is involved.
//
//   SambaServer smb;
//   if (!smb.start()) GTEST_SKIP() << smb.reason();   // only where smbd cannot run
//   smb.put("a.flac", bytes);  or  fixtures::writeFlac(smb.shareFile("a.flac"), spec);
//   reader.open(smb.url("a.flac").c_str());
#pragma once

#include "ScratchDir.h"

#include <sys/types.h>

#include <string>

class SambaServer {
public:
    static constexpr const char* kShare = "music";
    static constexpr const char* kPassword = "s3cret-Pw";

    SambaServer();
    ~SambaServer();
    SambaServer(const SambaServer&) = delete;
    SambaServer& operator=(const SambaServer&) = delete;

    // Starts smbd and waits (bounded) until it accepts connections. False
    // with reason() set when smbd is missing or cannot run here.
    bool start();
    const std::string& reason() const { return reason_; }

    int port() const { return port_; }
    const std::string& user() const { return user_; }
    // Path of a file in the share's folder.
    std::string shareFile(const std::string& name) const;
    // smb://user:password@127.0.0.1:port/music/name (password as given).
    std::string url(const std::string& name, const std::string& password = kPassword) const;
    // The same address without credentials.
    std::string plainUrl(const std::string& name) const;

    // Kills smbd and every connection process it forked at once (SIGKILL).
    void kill();
    // What smbd logged (for assertion messages).
    std::string log() const;

private:
    bool writeConfig();
    bool addUser();
    bool launch();

    ScratchDir dir_;
    std::string conf_;
    std::string user_;
    std::string reason_;
    int port_ = 0;
    pid_t pid_ = -1;
};
