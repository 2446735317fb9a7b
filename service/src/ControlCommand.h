// The control protocol's message: one JSON object with the command name under
// "cmd", the peer socket it belongs to, and its wire frame
// ("--b--\n" styled-JSON "\n--0--\n").
#pragma once

#include <json/json.h>

#include <memory>
#include <string>

class CJsonObjectBase {
public:
    CJsonObjectBase();
    virtual ~CJsonObjectBase();
    CJsonObjectBase(const CJsonObjectBase&) = delete;
    CJsonObjectBase& operator=(const CJsonObjectBase&) = delete;

    // JSON text to document: 0, or -1 with a diagnostic on stdout.
    virtual int Parse(const std::string& text);

    Json::Value& root() { return *root_; }
    const Json::Value& root() const { return *root_; }

protected:
    std::unique_ptr<Json::Value> root_;
};

class CControlCommand : public CJsonObjectBase {
public:
    explicit CControlCommand(int fd = 0);
    ~CControlCommand() override;

    int GetFd() const { return fd_; }
    std::string GetCmd() const { return name_; }
    void SetCmd(const std::string& name) { name_ = name; }

    // New message for the same peer and command, with an empty body. Owned by the caller.
    CControlCommand* MakeReply() const;

    std::string GetString(const std::string& key) const;
    int GetInt(const std::string& key) const;
    float GetFloat(const std::string& key) const;
    double GetDouble(const std::string& key) const;
    bool IsArray(const std::string& key) const;
    bool HasKey(const std::string& key) const;

    void SetString(const std::string& key, const std::string& value);
    void SetInt(const std::string& key, int value);
    void SetFloat(const std::string& key, float value);
    void SetDouble(const std::string& key, double value);
    void SetValue(const std::string& key, const Json::Value& value);
    void RemoveKey(const std::string& key);

    // Styled text of the body alone.
    std::string ToString() const;
    // The frame: sets "cmd" in the body to the name, then wraps the styled body.
    std::string Serialize();
    // Reads a frame: 0 on success, -1 (message unchanged) on failure.
    int Parse(const std::string& frame) override;

    // 1 when the text holds a start marker followed by an end marker and is at
    // least 12 characters long, else 0.
    static int IsCompleteFrame(const std::string& received);

private:
    const Json::Value* member(const std::string& key) const;

    std::string name_;
    int fd_;
    std::unique_ptr<CControlCommand> linked_;
};
