// A small settings store: one JSON object in memory with typed access,
// loaded from and saved to a file whose content may be enciphered (RC4 over
// the styled JSON text; no header, length or checksum).
//
// The cipher key is a setting: the key file named by SONVERA_CONFIG_KEY_FILE,
// else the key file beside the plugin settings ("/usr/etc/plugin/config.key"
// under the board root) when it exists, else the service's default key. A
// key file holds 64 to 256 raw bytes; shorter keys are padded with zeros to
// 256 bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Json {
class Value;
}

// Environment setting naming the key file.
constexpr const char* kConfigKeyFileEnv = "SONVERA_CONFIG_KEY_FILE";
// The key file looked for when the setting is absent (a board path).
constexpr const char* kConfigKeyFile = "/usr/etc/plugin/config.key";
// The online music plugin's settings file (a board path).
constexpr const char* kPluginSettingsFile = "/usr/etc/plugin/zaru.json";

// Files shorter than this are refused by loadConfigFile.
constexpr long kConfigMinSize = 17;
// Files longer than this are refused too (settings files are small).
constexpr long kConfigMaxSize = 1 << 20;

// The default 256-byte key.
const std::vector<uint8_t>& DefaultConfigKey();

// Turns raw key bytes into the 256-byte key in force (64 to 256 bytes,
// padded with zeros). Refuses a key whose keystream would turn the "{" that
// starts every settings text into "{" or a blank, since the loader could not
// tell such a file from plain JSON. false and *error set when refused.
bool MakeConfigKey(const std::vector<uint8_t>& raw, std::vector<uint8_t>* key,
                   std::string* error);

// Resolves the key setting described above. false and *error set when a key
// file exists (or is named) but cannot be read or is refused; the default
// key is then not substituted, so nothing is enciphered with a key the
// owner did not choose.
bool LoadConfigKey(std::vector<uint8_t>* key, std::string* error);

// The key file a device may keep its own key in (relative to the working
// folder); nothing reads it unless asked through LoadOrCreateConfigKeyFile.
constexpr const char* kLocalConfigKeyFile = "./key.dat";

// The key of a device's own key file: read from path when it exists (64 to
// 256 bytes, as a key setting's file); when there is no such file, a new
// random 256-byte key that MakeConfigKey accepts, written to path (mode
// 0600, atomically) for the next time; a failed write still gives the key
// (*error then says why it was not kept). false and *error set when the file
// exists but cannot be read or is refused: it is left as it is.
bool LoadOrCreateConfigKeyFile(const std::string& path, std::vector<uint8_t>* key,
                               std::string* error);

class CConfigFile {
public:
    CConfigFile();
    virtual ~CConfigFile();
    CConfigFile(const CConfigFile&) = delete;
    CConfigFile& operator=(const CConfigFile&) = delete;

    // 0 loaded; -1 a document is already held, the text is not a JSON object
    // or the enciphered text cannot be deciphered (no usable key); -2 the file
    // cannot be opened for reading; -3 shorter than 17 bytes or too large.
    int loadConfigFile(const char* path);
    int loadConfigFile(const std::string& path) { return loadConfigFile(path.c_str()); }

    // Nothing changed since construction or load: 0, nothing written.
    // Otherwise writes the styled JSON text, enciphered when encipher is 1,
    // through a temporary file renamed over the target, with mode 0600:
    // 0 written, -1 when it cannot be written (or no key for enciphering).
    // A non-null path replaces the kept path first.
    int saveConfigFile(int encipher, const char* path = nullptr);

    // Members of the document; defaults without a document or member.
    std::string GetString(const std::string& key) const;
    int32_t GetInt(const std::string& key) const;
    uint32_t GetUInt(const std::string& key) const;
    float GetFloat(const std::string& key) const;
    double GetDouble(const std::string& key) const;
    bool HasKey(const std::string& key) const;

    // Create the document when there is none, set the member, mark modified.
    void SetString(const std::string& key, const std::string& value);
    void SetInt(const std::string& key, int32_t value);
    void SetUInt(const std::string& key, uint32_t value);
    void SetFloat(const std::string& key, float value);
    void SetDouble(const std::string& key, double value);

    // Uses this key (raw bytes as for MakeConfigKey) instead of the setting.
    bool setCipherKey(const std::vector<uint8_t>& raw, std::string* error = nullptr);

    std::string getPath() const { return path_; }
    bool isModified() const { return modified_; }
    bool isEnciphered() const { return enciphered_; }

private:
    const Json::Value* member(const std::string& key) const;
    Json::Value& document();
    bool cipherKey(std::vector<uint8_t>* key);

    std::unique_ptr<Json::Value> root_;
    bool modified_ = false;
    std::string path_;
    bool enciphered_ = false;
    std::vector<uint8_t> key_; // injected key; empty: the setting
};
