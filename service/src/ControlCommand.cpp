#include "ControlCommand.h"
#include "Common.h"

#include <cstdio>
#include <exception>

namespace {
const char kStartMarker[] = "--b--";
const char kEndMarker[] = "--0--";
const size_t kMarkerLength = 5;

std::string StyledText(const Json::Value& value)
{
    // The three-space styled form; jsoncpp's toStyledString indents with a tab.
    Json::StyledWriter writer;
    return writer.write(value);
}
} // namespace

CJsonObjectBase::CJsonObjectBase() : root_(new Json::Value()) {}

CJsonObjectBase::~CJsonObjectBase() = default;

int CJsonObjectBase::Parse(const std::string& text)
{
    *root_ = Json::Value();
    Json::Reader reader;
    bool parsed = false;
    std::string thrown;
    try {
        parsed = reader.parse(text, *root_, true);
    } catch (const std::exception& error) {
        // jsoncpp throws on input nested deeper than its stack limit.
        thrown = error.what();
    }
    if (!parsed) {
        printf("parse json data  fails\r\n%s\r\n", LogExcerpt(text).c_str());
        if (!thrown.empty())
            printf("json reader: %s\r\n", thrown.c_str());
        *root_ = Json::Value();
        return -1;
    }
    return 0;
}

CControlCommand::CControlCommand(int fd) : fd_(fd) {}

CControlCommand::~CControlCommand() = default;

CControlCommand* CControlCommand::MakeReply() const
{
    CControlCommand* reply = new CControlCommand(fd_);
    reply->SetCmd(name_);
    return reply;
}

// A new message holds a null value rather than an object, so lookups in it find nothing. The
// result points into the document and must not be kept across changes to it.
const Json::Value* CControlCommand::member(const std::string& key) const
{
    if (!root_->isObject())
        return nullptr;
    return root_->find(key.data(), key.data() + key.size());
}

std::string CControlCommand::GetString(const std::string& key) const
{
    const Json::Value* v = member(key);
    return (v != nullptr && v->isString()) ? v->asString() : std::string();
}

int CControlCommand::GetInt(const std::string& key) const
{
    const Json::Value* v = member(key);
    // 2147483648 does not fit an int and gives 0 instead of a wrapped value. Since 0 may also be a
    // real value, HasKey tells the two apart.
    return (v != nullptr && v->isInt()) ? v->asInt() : 0;
}

float CControlCommand::GetFloat(const std::string& key) const
{
    const Json::Value* v = member(key);
    return (v != nullptr && v->isNumeric()) ? v->asFloat() : 0.0f;
}

double CControlCommand::GetDouble(const std::string& key) const
{
    const Json::Value* v = member(key);
    return (v != nullptr && v->isNumeric()) ? v->asDouble() : 0.0;
}

bool CControlCommand::IsArray(const std::string& key) const
{
    const Json::Value* v = member(key);
    return v != nullptr && v->isArray();
}

bool CControlCommand::HasKey(const std::string& key) const
{
    return member(key) != nullptr;
}

void CControlCommand::SetString(const std::string& key, const std::string& value)
{
    (*root_)[key] = value;
}

void CControlCommand::SetInt(const std::string& key, int value)
{
    (*root_)[key] = value;
}

// The value is stored as a double, so 0.1f becomes about 0.10000000149.
void CControlCommand::SetFloat(const std::string& key, float value)
{
    (*root_)[key] = static_cast<double>(value);
}

void CControlCommand::SetDouble(const std::string& key, double value)
{
    (*root_)[key] = value;
}

void CControlCommand::SetValue(const std::string& key, const Json::Value& value)
{
    (*root_)[key] = value;
}

void CControlCommand::RemoveKey(const std::string& key)
{
    if (root_->isObject())
        root_->removeMember(key);
}

std::string CControlCommand::ToString() const
{
    return StyledText(*root_);
}

// This changes the document: "cmd" stays in the body and replaces a value set there under that
// key.
std::string CControlCommand::Serialize()
{
    (*root_)["cmd"] = name_;
    std::string frame(kStartMarker);
    frame += '\n';
    frame += StyledText(*root_);
    frame += '\n';
    frame += kEndMarker;
    frame += '\n';
    return frame;
}

int CControlCommand::Parse(const std::string& frame)
{
    size_t start = frame.find(kStartMarker);
    size_t end = frame.find(kEndMarker);
    if (start == std::string::npos || end == std::string::npos)
        return -1;

    Json::Value saved = *root_;
    if (CJsonObjectBase::Parse(frame.substr(start + kMarkerLength)) != 0) {
        *root_ = saved;
        return -1;
    }
    if (!root_->isObject()) {
        printf("parse json data  fails\r\n%s\r\n", LogExcerpt(frame).c_str());
        *root_ = saved;
        return -1;
    }
    const Json::Value* cmd = member("cmd");
    name_ = (cmd != nullptr && cmd->isString()) ? cmd->asString() : std::string();
    return 0;
}

int CControlCommand::IsCompleteFrame(const std::string& received)
{
    if (received.size() < 12)
        return 0;
    size_t start = received.find(kStartMarker);
    if (start == std::string::npos)
        return 0;
    // Searching behind the start marker keeps the two from sharing characters: in "--b--0--" the
    // dashes before the 0 belong to the start marker, so the frame is incomplete.
    return received.find(kEndMarker, start + kMarkerLength) != std::string::npos ? 1 : 0;
}
