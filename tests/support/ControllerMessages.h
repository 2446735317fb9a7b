// Small helpers for the command controller's tests: the keys of a JSON
// object, the notifications sent, and "play" commands for one file or a
// stored playlist.
#pragma once

#include <json/json.h>

#include <set>
#include <string>
#include <vector>

#include "RecordingSender.h"

namespace controller_messages {

// The member names of a JSON object.
inline std::set<std::string> Keys(const Json::Value& v)
{
    std::set<std::string> out;
    for (const std::string& k : v.getMemberNames())
        out.insert(k);
    return out;
}

// The "msg" of every notification sent, in order.
inline std::vector<std::string> Msgs(const std::vector<SentMessage>& all)
{
    std::vector<std::string> out;
    for (const SentMessage& m : all)
        if (m.cmd == "notify")
            out.push_back(m.msg());
    return out;
}

// "play" of one file (type 1) from the client "app".
inline std::string PlayOne(const std::string& file)
{
    return R"({"cmd":"play","type":1,"file":")" + file + R"(","client-name":"app"})";
}

// "play" of a stored playlist (type 3) from the client "app".
inline std::string PlayList(const std::string& name)
{
    return R"({"cmd":"play","type":3,"file":"/playlist/)" + name + R"(","client-name":"app"})";
}

} // namespace controller_messages
