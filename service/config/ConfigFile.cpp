#include "config/ConfigFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <json/json.h>
#include <sstream>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AtomicFile.h"
#include "Common.h"
#include "config/Rc4.h"

namespace {

// clang-format off
const uint8_t kDefaultKey[256] = {
    0x01, 0xba, 0xb7, 0x0f, 0xc1, 0xe8, 0x65, 0xfa, 0xa4, 0xfb, 0x2e, 0xcf,
    0xc2, 0x9e, 0xa4, 0x6f, 0xa8, 0x26, 0xc0, 0xa0, 0xb4, 0x9e, 0xe1, 0x85,
    0x45, 0xa8, 0x44, 0x9c, 0x09, 0x8f, 0xa8, 0x28, 0xb4, 0x97, 0xb1, 0x60,
    0x45, 0xd8, 0x7c, 0xc7, 0x38, 0xec, 0x5a, 0x5f, 0xaa, 0x01, 0xae, 0x92,
    0xa3, 0x04, 0xbc, 0xca, 0xaf, 0xcc, 0x14, 0x47, 0x09, 0xb6, 0x8f, 0x11,
    0x70, 0x71, 0x50, 0xcb, 0xcf, 0xc9, 0xf7, 0x10, 0x0f, 0x2b, 0xa2, 0xfd,
    0xeb, 0xfd, 0xa0, 0xe5, 0xd9, 0x0e, 0xf0, 0x18, 0xc6, 0x50, 0xae, 0xb3,
    0x62, 0xf9, 0x60, 0x2b, 0xad, 0x30, 0xba, 0x3b, 0xa3, 0x23, 0x00, 0x97,
    0xb5, 0x9b, 0xe9, 0x25, 0xec, 0xc1, 0xf0, 0x3d, 0xba, 0x70, 0x73, 0xc3,
    0xd7, 0xd2, 0x2c, 0x14, 0x09, 0x50, 0x17, 0xb3, 0xf4, 0xf8, 0x1e, 0x03,
    0x6c, 0x85, 0x66, 0xd5, 0x08, 0x4b, 0xfa, 0x9d, 0xdc, 0x2d, 0x84, 0xdd,
    0xb4, 0x5d, 0x23, 0x22, 0x90, 0x12, 0xc7, 0xd7, 0xa7, 0x8b, 0x85, 0x34,
    0x6a, 0x9e, 0x95, 0x25, 0xdc, 0x66, 0xa9, 0xbf, 0x68, 0x3b, 0x24, 0xd0,
    0x73, 0x1e, 0x92, 0x8c, 0x92, 0x63, 0xb8, 0x3d, 0x95, 0x6d, 0x95, 0xb6,
    0x92, 0xc0, 0x7b, 0xed, 0x7a, 0xa8, 0x5e, 0xe3, 0xdc, 0x2b, 0x90, 0xbe,
    0xc3, 0xf3, 0x8b, 0x7c, 0xdf, 0x51, 0x80, 0x96, 0xd4, 0x75, 0xc8, 0x47,
    0xd0, 0x7d, 0x5d, 0x6c, 0x8b, 0x9b, 0x74, 0x21, 0x78, 0x14, 0xf5, 0x9a,
    0x5a, 0x35, 0xd5, 0xbf, 0x9a, 0x5a, 0xa0, 0x77, 0xd2, 0x75, 0x9c, 0xb0,
    0x26, 0xd1, 0xb7, 0x8b, 0xd2, 0x3d, 0xe7, 0x7c, 0x2f, 0xfc, 0x70, 0x65,
    0x2b, 0x69, 0x2e, 0x87, 0x0f, 0x24, 0x17, 0x80, 0x23, 0x48, 0x5a, 0x60,
    0xca, 0xe8, 0x8a, 0xee, 0xfe, 0x8b, 0xd3, 0x8f, 0x11, 0x3f, 0x11, 0x9b,
    0xaf, 0xb1, 0xda, 0x81,
};
// clang-format on

constexpr size_t kKeySize = 256;
// Shortest raw key accepted. MakeConfigKey fills the rest up to 256 bytes with zeros, and those
// zeros take part in the RC4 key schedule.
constexpr size_t kMinKeyFileSize = 64;

// The classic styled writer: three-blank indentation, members in order of
// their names, a line feed at the end.
std::string styledText(const Json::Value& value)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::StyledWriter writer;
    return writer.write(value);
#pragma GCC diagnostic pop
}

// The loader takes a file whose first byte passes here as plain JSON, and MakeConfigKey refuses a
// key that would turn "{" into one of these bytes. Both must use the same set, or an enciphered
// file could be taken for plain text.
bool isPlainStart(uint8_t c) { return c == '{' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads a whole small file; false with *error when it cannot.
bool readSmallFile(const std::string& path, size_t maxSize, std::vector<uint8_t>* out,
                   std::string* error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    // Asked of the open descriptor, so type and size belong to the file that is then read, even if
    // the path is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = path + " is not a regular file";
        return false;
    }
    // A 257-byte key file is refused here, before memory is taken for it; one that is too short
    // passes and is left to MakeConfigKey.
    if (static_cast<size_t>(st.st_size) > maxSize) {
        ::close(fd);
        *error = path + " is larger than " + std::to_string(maxSize) + " bytes";
        return false;
    }
    out->assign(static_cast<size_t>(st.st_size), 0);
    size_t done = 0;
    while (done < out->size()) {
        ssize_t n = ::read(fd, out->data() + done, out->size() - done);
        // A read may be interrupted by a signal or return fewer bytes than asked, so the loop goes
        // on from done.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    // If the file ended before its fstat size, the unread zeros are cut off, so the key length
    // check counts real bytes.
    out->resize(done);
    return true;
}

// The key of a key file: read (kKeySize bytes at most) and checked by
// MakeConfigKey; false and *error naming the file when either refuses it.
bool readConfigKeyFile(const std::string& path, std::vector<uint8_t>* key, std::string* error)
{
    std::vector<uint8_t> raw;
    std::string why;
    if (!readSmallFile(path, kKeySize, &raw, &why) || !MakeConfigKey(raw, key, &why)) {
        if (error != nullptr)
            *error = "config key file " + path + ": " + why;
        return false;
    }
    return true;
}

} // namespace

const std::vector<uint8_t>& DefaultConfigKey()
{
    static const std::vector<uint8_t> key(kDefaultKey, kDefaultKey + kKeySize);
    return key;
}

bool MakeConfigKey(const std::vector<uint8_t>& raw, std::vector<uint8_t>* key, std::string* error)
{
    if (raw.size() < kMinKeyFileSize || raw.size() > kKeySize) {
        if (error != nullptr)
            *error = "a key must hold 64 to 256 bytes, not " + std::to_string(raw.size());
        return false;
    }
    std::vector<uint8_t> full(raw);
    // Padded before the check below, because the first keystream byte depends on the whole
    // 256-byte key.
    full.resize(kKeySize, 0);
    uint8_t first = 0;
    Rc4Keystream(full.data(), full.size(), &first, 1);
    // "{" (0x7b) XOR the first keystream byte is how an enciphered "{" looks on disk. A keystream
    // byte of 0x00 would leave "{", 0x5b would give a blank (0x20) and 0x71 a line feed (0x0a), so
    // such keys are refused.
    if (isPlainStart(static_cast<uint8_t>('{' ^ first))) {
        if (error != nullptr)
            *error = "key refused: enciphered settings would look like plain JSON";
        return false;
    }
    *key = std::move(full);
    return true;
}

bool LoadConfigKey(std::vector<uint8_t>* key, std::string* error)
{
    const char* named = std::getenv(kConfigKeyFileEnv);
    std::string path;
    if (named != nullptr && *named != '\0') {
        path = named;
    } else {
        path = BoardPath(kConfigKeyFile);
        struct stat st;
        if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
            *key = DefaultConfigKey();
            return true;
        }
    }
    return readConfigKeyFile(path, key, error);
}

bool LoadOrCreateConfigKeyFile(const std::string& path, std::vector<uint8_t>* key,
                               std::string* error)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 || errno != ENOENT)
        return readConfigKeyFile(path, key, error);
    // A random key; the rare one whose keystream would make enciphered text
    // look plain is drawn again.
    std::vector<uint8_t> raw(kKeySize);
    bool made = false;
    for (int attempt = 0; attempt < 64 && !made; ++attempt) {
        size_t filled = 0;
        while (filled < raw.size()) {
            ssize_t n = getrandom(raw.data() + filled, raw.size() - filled, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            filled += static_cast<size_t>(n);
        }
        if (filled < raw.size()) {
            if (error != nullptr)
                *error = std::string("no random bytes for a key: ") + std::strerror(errno);
            return false;
        }
        made = MakeConfigKey(raw, key, nullptr);
    }
    if (!made) {
        if (error != nullptr)
            *error = "no usable random key";
        return false;
    }
    std::string why;
    if (WriteFileAtomic(path, std::string(raw.begin(), raw.end()), 0600, &why) != 0 && error != nullptr)
        *error = "config key file " + path + " not written: " + why;
    return true;
}

CConfigFile::CConfigFile() = default;

CConfigFile::~CConfigFile() = default;

bool CConfigFile::setCipherKey(const std::vector<uint8_t>& raw, std::string* error)
{
    // Built in a local first, so a refused key leaves the one in force unchanged.
    std::vector<uint8_t> key;
    if (!MakeConfigKey(raw, &key, error))
        return false;
    key_ = std::move(key);
    return true;
}

// Gives the key for one load or save. The setting is resolved anew at each call and not kept in
// key_, so a key file changed between load and save takes effect at the save.
bool CConfigFile::cipherKey(std::vector<uint8_t>* key)
{
    if (!key_.empty()) {
        *key = key_;
        return true;
    }
    std::string error;
    if (!LoadConfigKey(key, &error)) {
        std::printf("CConfigFile: %s\r\n", error.c_str());
        return false;
    }
    return true;
}

int CConfigFile::loadConfigFile(const char* path)
{
    // A setter creates root_ too, so loading has to come before the first Set call; otherwise it
    // is refused rather than dropping the values already set.
    if (root_)
        return -1;
    if (path == nullptr)
        return -2;
    FILE* file = std::fopen(path, "rt");
    if (file == nullptr)
        return -2;
    struct stat st;
    // On Linux fopen can open a folder for reading, so the type is checked before the size is
    // used.
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(file);
        std::printf("config file %s is not a regular file\r\n", path);
        return -2;
    }
    const long size = static_cast<long>(st.st_size);
    if (size < kConfigMinSize) {
        std::fclose(file);
        std::printf("invalid config file: %s \r\n", path);
        return -3;
    }
    if (size > kConfigMaxSize) {
        std::fclose(file);
        std::printf("invalid config file: %s (larger than %ld bytes)\r\n", path, kConfigMaxSize);
        return -3;
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(size) + 1, 0);
    size_t done = 0;
    while (done < static_cast<size_t>(size)) {
        size_t n = std::fread(buffer.data() + done, 1, static_cast<size_t>(size) - done, file);
        if (n == 0)
            break;
        done += n;
    }
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    // From here on the object holds the path and an empty document, even if the read or the parse
    // below fails. The getters then give defaults and another load returns -1.
    path_ = path;
    root_ = std::make_unique<Json::Value>(Json::objectValue);
    if (readError || done < static_cast<size_t>(size)) {
        std::printf("config file %s: read %zu of %ld bytes\r\n", path, done, size);
        return -2;
    }

    if (!isPlainStart(buffer[0])) {
        std::vector<uint8_t> key;
        if (!cipherKey(&key)) {
            std::printf("CConfigFile::loadConfigFile(), parse json data  fails\r\n");
            return -1;
        }
        // RC4 keeps the length, so done still bounds the text for the parser.
        Rc4Crypt(key.data(), key.size(), buffer.data(), done);
        enciphered_ = true;
    }

    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    builder["collectComments"] = true;
    // Deeper nesting makes the parser throw instead of using up the stack, which is why parse
    // stands in a try block.
    builder["stackLimit"] = 256;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value parsed;
    std::string errors;
    bool ok = false;
    try {
        const char* begin = reinterpret_cast<const char*>(buffer.data());
        ok = reader->parse(begin, begin + done, &parsed, &errors);
    } catch (const std::exception& e) {
        errors = e.what();
        ok = false;
    }
    // An array or a bare number parses as well but has no named members, so it is refused and
    // root_ keeps its empty object.
    if (!ok || !parsed.isObject()) {
        std::printf("CConfigFile::loadConfigFile(), parse json data  fails\r\n");
        if (ok)
            std::printf("config file %s does not hold a JSON object\r\n", path);
        return -1;
    }
    *root_ = std::move(parsed);
    return 0;
}

int CConfigFile::saveConfigFile(int encipher, const char* path)
{
    if (!modified_)
        return 0;
    // The new path stays in force even if the write below fails.
    if (path != nullptr)
        path_ = path;
    std::string text = styledText(root_ ? *root_ : Json::Value(Json::objectValue));
    if (encipher == 1) {
        std::vector<uint8_t> key;
        if (!cipherKey(&key)) {
            std::printf("CConfigFile::saveConfigFile fails\r\n");
            return -1;
        }
        Rc4Crypt(key.data(), key.size(), reinterpret_cast<uint8_t*>(&text[0]), text.size());
    }
    std::string error;
    // With an empty path nothing is attempted and error stays empty, so just the first message is
    // printed.
    if (path_.empty() || WriteFileAtomic(path_, text, 0600, &error) != 0) {
        std::printf("CConfigFile::saveConfigFile fails\r\n");
        if (!error.empty())
            std::printf("config file %s: %s\r\n", path_.c_str(), error.c_str());
        return -1;
    }
    if (encipher == 1)
        enciphered_ = true;
    return 0;
}

const Json::Value* CConfigFile::member(const std::string& key) const
{
    if (!root_ || !root_->isObject())
        return nullptr;
    // find gives null for an absent name without adding it, unlike operator[] in the setters, so
    // reading leaves the document as it was.
    return root_->find(key.data(), key.data() + key.size());
}

Json::Value& CConfigFile::document()
{
    if (!root_ || !root_->isObject())
        root_ = std::make_unique<Json::Value>(Json::objectValue);
    return *root_;
}

std::string CConfigFile::GetString(const std::string& key) const
{
    const Json::Value* v = member(key);
    return v != nullptr && v->isString() ? v->asString() : std::string();
}

int32_t CConfigFile::GetInt(const std::string& key) const
{
    const Json::Value* v = member(key);
    // The type is tested first because asInt throws on an unsuitable value. 3000000000 does not
    // fit an Int, so it gives 0.
    return v != nullptr && v->isInt() ? v->asInt() : 0;
}

uint32_t CConfigFile::GetUInt(const std::string& key) const
{
    const Json::Value* v = member(key);
    return v != nullptr && v->isUInt() ? v->asUInt() : 0;
}

float CConfigFile::GetFloat(const std::string& key) const
{
    const Json::Value* v = member(key);
    // In jsoncpp isDouble accepts integers too, so a member stored as 5 reads as 5.0.
    return v != nullptr && v->isDouble() ? v->asFloat() : 0.0f;
}

double CConfigFile::GetDouble(const std::string& key) const
{
    const Json::Value* v = member(key);
    return v != nullptr && v->isDouble() ? v->asDouble() : 0.0;
}

// A member whose value is null counts as present.
bool CConfigFile::HasKey(const std::string& key) const { return member(key) != nullptr; }

void CConfigFile::SetString(const std::string& key, const std::string& value)
{
    document()[key] = value;
    modified_ = true;
}

void CConfigFile::SetInt(const std::string& key, int32_t value)
{
    document()[key] = Json::Value(static_cast<Json::Int>(value));
    modified_ = true;
}

void CConfigFile::SetUInt(const std::string& key, uint32_t value)
{
    document()[key] = Json::Value(static_cast<Json::UInt>(value));
    modified_ = true;
}

void CConfigFile::SetFloat(const std::string& key, float value)
{
    // JSON numbers are held as doubles, so 0.1f is stored as about 0.100000001.
    document()[key] = Json::Value(static_cast<double>(value));
    modified_ = true;
}

void CConfigFile::SetDouble(const std::string& key, double value)
{
    document()[key] = Json::Value(value);
    modified_ = true;
}
