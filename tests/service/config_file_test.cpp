#include "config/ConfigFile.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <dirent.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Common.h"
#include "ScratchDir.h"
#include "config/Rc4.h"

namespace {

std::string encipher(const std::vector<uint8_t>& key, std::string text)
{
    Rc4Crypt(key.data(), key.size(), reinterpret_cast<uint8_t*>(&text[0]), text.size());
    return text;
}

mode_t fileMode(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

std::vector<std::string> listDir(const std::string& path)
{
    std::vector<std::string> names;
    DIR* d = opendir(path.c_str());
    if (d == nullptr)
        return names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
    }
    closedir(d);
    return names;
}

// Every test runs with a board root of its own and no key setting, so the
// default key is in force unless a test says otherwise.
class ConfigFileTest : public testing::Test {
protected:
    ScratchDir dir;
    ScopedEnv root{"BOARD_ROOT", dir.path()};
    ScopedEnv keyFile{kConfigKeyFileEnv, ""};

    int load(CConfigFile& config, const std::string& path, std::string* out = nullptr)
    {
        testing::internal::CaptureStdout();
        int rc = config.loadConfigFile(path);
        std::string text = testing::internal::GetCapturedStdout();
        if (out != nullptr)
            *out = text;
        return rc;
    }
};

TEST_F(ConfigFileTest, SizeBoundary)
{
    const std::string seventeen = "{\"a\":12345678901}";
    const std::string sixteen = "{\"a\":1234567890}";
    ASSERT_EQ(seventeen.size(), 17u);
    ASSERT_EQ(sixteen.size(), 16u);
    struct Case {
        const char* name;
        std::string content;
        int rc;
    };
    const Case cases[] = {
        {"empty", "", -3},
        {"one byte", "{", -3},
        {"16 plain", sixteen, -3},
        {"17 plain", seventeen, 0},
        {"16 enciphered", encipher(DefaultConfigKey(), sixteen), -3},
        {"17 enciphered", encipher(DefaultConfigKey(), seventeen), 0},
    };
    for (const auto& c : cases) {
        std::string path = dir.write("size.json", c.content);
        CConfigFile config;
        std::string out;
        EXPECT_EQ(load(config, path, &out), c.rc) << c.name;
        if (c.rc == -3) {
            EXPECT_NE(out.find("invalid config file: " + path + " "), std::string::npos) << c.name;
            EXPECT_FALSE(config.HasKey("a"));
            // Nothing was held, so a later load may still succeed.
            std::string good = dir.write("good.json", seventeen);
            EXPECT_EQ(load(config, good), 0) << c.name;
        } else {
            EXPECT_EQ(config.GetDouble("a"), 12345678901.0) << c.name;
        }
    }
}

TEST_F(ConfigFileTest, PlainTextIsNotDeciphered)
{
    for (const char* text : {"{\"user\":\"alice\",\"n\":1}", "  {\"user\":\"alice\",\"n\":1}",
                             "\n{\"user\":\"alice\",\"n\":1}\n", "{ // comment\n\"user\":\"alice\"}"}) {
        std::string path = dir.write("plain.json", text);
        CConfigFile config;
        ASSERT_EQ(load(config, path), 0) << text;
        EXPECT_EQ(config.GetString("user"), "alice");
        EXPECT_FALSE(config.isEnciphered());
        EXPECT_EQ(config.getPath(), path);
    }
}

TEST_F(ConfigFileTest, EncipheredSaveIsTheRc4OfTheStyledText)
{
    CConfigFile config;
    config.SetString("token", "s3cret");
    config.SetInt("uid", -42);
    config.SetUInt("quota", 4000000000u);
    config.SetFloat("ratio", 1.5f);
    config.SetDouble("pi", 3.25);
    std::string path = BoardPath(kPluginSettingsFile);
    dir.mkdirs("usr/etc/plugin");
    testing::internal::CaptureStdout();
    ASSERT_EQ(config.saveConfigFile(1, path.c_str()), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(config.isEnciphered());
    EXPECT_EQ(config.getPath(), path);

    // The styled text: members by name, three-blank indentation.
    const std::string styled = "{\n"
                               "   \"pi\" : 3.25,\n"
                               "   \"quota\" : 4000000000,\n"
                               "   \"ratio\" : 1.5,\n"
                               "   \"token\" : \"s3cret\",\n"
                               "   \"uid\" : -42\n"
                               "}\n";
    const std::string file = ScratchDir::read(path);
    EXPECT_EQ(file.size(), styled.size());
    EXPECT_EQ(file, encipher(DefaultConfigKey(), styled));
    EXPECT_EQ(file.find("s3cret"), std::string::npos);
    EXPECT_EQ(fileMode(path), 0600u);

    CConfigFile back;
    ASSERT_EQ(load(back, path), 0);
    EXPECT_TRUE(back.isEnciphered());
    EXPECT_FALSE(back.isModified());
    EXPECT_EQ(back.GetString("token"), "s3cret");
    EXPECT_EQ(back.GetInt("uid"), -42);
    EXPECT_EQ(back.GetUInt("quota"), 4000000000u);
    EXPECT_EQ(back.GetFloat("ratio"), 1.5f);
    EXPECT_EQ(back.GetDouble("pi"), 3.25);
}

TEST_F(ConfigFileTest, PlainSaveWritesTheStyledTextWithPrivateMode)
{
    std::string path = dir.write("p.json", "old content that is long enough");
    chmod(path.c_str(), 0644);
    CConfigFile config;
    config.SetString("b", "2");
    config.SetString("a", "1");
    ASSERT_EQ(config.saveConfigFile(0, path.c_str()), 0);
    EXPECT_EQ(ScratchDir::read(path), "{\n   \"a\" : \"1\",\n   \"b\" : \"2\"\n}\n");
    EXPECT_FALSE(config.isEnciphered());
    EXPECT_EQ(fileMode(path), 0600u);
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"p.json"});

    // The kept path is used when none is given.
    config.SetString("c", "3");
    ASSERT_EQ(config.saveConfigFile(0), 0);
    CConfigFile back;
    ASSERT_EQ(load(back, path), 0);
    EXPECT_EQ(back.GetString("c"), "3");
}

TEST_F(ConfigFileTest, UnchangedObjectWritesNothing)
{
    CConfigFile fresh;
    std::string path = dir.file("never.json");
    EXPECT_EQ(fresh.saveConfigFile(1, path.c_str()), 0);
    EXPECT_FALSE(ScratchDir::exists(path));

    std::string loaded = dir.write("l.json", "{\"k\":\"some value\"}");
    CConfigFile config;
    ASSERT_EQ(load(config, loaded), 0);
    EXPECT_EQ(config.saveConfigFile(1, nullptr), 0);
    EXPECT_EQ(ScratchDir::read(loaded), "{\"k\":\"some value\"}");
}

TEST_F(ConfigFileTest, SecondLoadIsRefused)
{
    std::string good = dir.write("g.json", "{\"k\":\"some value\"}");
    std::string bad = dir.write("b.json", "{\"k\":\"some value\"");
    CConfigFile config;
    ASSERT_EQ(load(config, good), 0);
    EXPECT_EQ(load(config, good), -1);

    // A failed parse keeps an empty document, so it refuses a later load too.
    CConfigFile broken;
    std::string out;
    EXPECT_EQ(load(broken, bad, &out), -1);
    EXPECT_NE(out.find("CConfigFile::loadConfigFile(), parse json data  fails"), std::string::npos);
    EXPECT_EQ(load(broken, good), -1);
    EXPECT_EQ(broken.GetString("k"), "");
    EXPECT_FALSE(broken.HasKey("k"));
}

TEST_F(ConfigFileTest, BadFilesGetADiagnostic)
{
    std::mt19937 rng(7);
    std::string garbage;
    for (int i = 0; i < 4000; ++i)
        garbage += static_cast<char>(rng() % 256);
    garbage[0] = 'x'; // not plain: deciphered into noise
    struct Case {
        const char* name;
        std::string content;
        int rc;
        const char* message;
    };
    const Case cases[] = {
        {"garbage", garbage, -1, "parse json data  fails"},
        {"truncated enciphered",
         encipher(DefaultConfigKey(), "{\n   \"token\" : \"abcdefgh\"\n}\n").substr(0, 20), -1,
         "parse json data  fails"},
        {"array root", " [1, 2, 3, 4, 5, 6, 7, 8, 9]", -1, "does not hold a JSON object"},
        // Only "{" or a blank marks plain text; anything else is deciphered.
        {"unmarked array", "[1, 2, 3, 4, 5, 6, 7, 8, 9]", -1, "parse json data  fails"},
        {"string root", "  \"just a string, no object\"", -1, "does not hold a JSON object"},
        {"deep nesting", " " + std::string(100000, '['), -1, "parse json data  fails"},
        {"deep objects", [] {
             std::string s;
             for (int i = 0; i < 20000; ++i)
                 s += "{\"a\":";
             return s;
         }(), -1, "parse json data  fails"},
        {"too large", "{\"a\":\"" + std::string(kConfigMaxSize, 'x') + "\"}", -3, "larger than"},
    };
    for (const auto& c : cases) {
        std::string path = dir.write("bad.json", c.content);
        CConfigFile config;
        std::string out;
        EXPECT_EQ(load(config, path, &out), c.rc) << c.name;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.name << ": " << out;
        EXPECT_EQ(config.GetInt("a"), 0) << c.name;
    }

    CConfigFile config;
    EXPECT_EQ(load(config, dir.file("missing.json")), -2);
    std::string out;
    EXPECT_EQ(load(config, dir.mkdirs("adir"), &out), -2);
    EXPECT_NE(out.find("not a regular file"), std::string::npos);
    EXPECT_EQ(config.loadConfigFile(nullptr), -2);
}

TEST_F(ConfigFileTest, SaveFailures)
{
    CConfigFile config;
    config.SetInt("a", 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(config.saveConfigFile(0, nullptr), -1); // no path at all
    EXPECT_EQ(config.saveConfigFile(1, dir.file("no/such/dir/x.json").c_str()), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("CConfigFile::saveConfigFile fails"), std::string::npos);
    EXPECT_FALSE(config.isEnciphered());
    EXPECT_TRUE(listDir(dir.path()).empty());
}

TEST_F(ConfigFileTest, Getters)
{
    std::string path = dir.write("g.json", R"({
        "s": "text", "i": -5, "u": 4000000000, "big": 1e20, "f": 1.5, "two": 2.0,
        "b": true, "n": null, "arr": [1], "obj": {"x": 1}, "max": 2147483647,
        "over": 2147483648, "neg": -1
    })");
    CConfigFile config;
    ASSERT_EQ(load(config, path), 0);
    struct Case {
        const char* key;
        std::string s;
        int32_t i;
        uint32_t u;
        double d;
        bool has;
    };
    const Case cases[] = {
        {"s", "text", 0, 0, 0.0, true},
        {"i", "", -5, 0, -5.0, true},
        {"u", "", 0, 4000000000u, 4000000000.0, true},
        {"big", "", 0, 0, 1e20, true},
        {"f", "", 0, 0, 1.5, true},
        {"two", "", 2, 2, 2.0, true},
        {"b", "", 0, 0, 0.0, true},
        {"n", "", 0, 0, 0.0, true},
        {"arr", "", 0, 0, 0.0, true},
        {"obj", "", 0, 0, 0.0, true},
        {"max", "", 2147483647, 2147483647u, 2147483647.0, true},
        {"over", "", 0, 2147483648u, 2147483648.0, true},
        {"neg", "", -1, 0, -1.0, true},
        {"missing", "", 0, 0, 0.0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(config.GetString(c.key), c.s) << c.key;
        EXPECT_EQ(config.GetInt(c.key), c.i) << c.key;
        EXPECT_EQ(config.GetUInt(c.key), c.u) << c.key;
        EXPECT_EQ(config.GetDouble(c.key), c.d) << c.key;
        EXPECT_EQ(config.GetFloat(c.key), static_cast<float>(c.d)) << c.key;
        EXPECT_EQ(config.HasKey(c.key), c.has) << c.key;
    }

    CConfigFile empty;
    EXPECT_EQ(empty.GetString("s"), "");
    EXPECT_EQ(empty.GetInt("i"), 0);
    EXPECT_EQ(empty.GetUInt("u"), 0u);
    EXPECT_EQ(empty.GetFloat("f"), 0.0f);
    EXPECT_EQ(empty.GetDouble("f"), 0.0);
    EXPECT_FALSE(empty.HasKey("s"));
    EXPECT_FALSE(empty.isModified());
}

TEST_F(ConfigFileTest, SettersReplaceMembersAndFloatIsAReal)
{
    CConfigFile config;
    config.SetInt("k", 5);
    EXPECT_TRUE(config.isModified());
    config.SetString("k", "now text");
    EXPECT_EQ(config.GetInt("k"), 0);
    EXPECT_EQ(config.GetString("k"), "now text");
    config.SetFloat("f", 2.0f);
    std::string path = dir.file("f.json");
    ASSERT_EQ(config.saveConfigFile(0, path.c_str()), 0);
    Json::Value written;
    std::string errors;
    Json::CharReaderBuilder builder;
    std::string text = ScratchDir::read(path);
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &written, &errors));
    EXPECT_TRUE(written["f"].isDouble());
    EXPECT_EQ(written["f"].type(), Json::realValue);
}

TEST_F(ConfigFileTest, KeyFromTheNamedKeyFile)
{
    std::vector<uint8_t> raw;
    for (int i = 0; i < 64; ++i)
        raw.push_back(static_cast<uint8_t>(i * 7 + 3));
    std::vector<uint8_t> full;
    std::string why;
    ASSERT_TRUE(MakeConfigKey(raw, &full, &why)) << why;
    ASSERT_EQ(full.size(), 256u);
    EXPECT_EQ(std::vector<uint8_t>(full.begin() + 64, full.end()), std::vector<uint8_t>(192, 0));

    std::string keyPath = dir.write("keys/my.key", std::string(raw.begin(), raw.end()));
    ScopedEnv named(kConfigKeyFileEnv, keyPath);
    std::string path = dir.file("k.json");
    {
        CConfigFile config;
        config.SetString("token", "abc");
        ASSERT_EQ(config.saveConfigFile(1, path.c_str()), 0);
    }
    EXPECT_EQ(ScratchDir::read(path), encipher(full, "{\n   \"token\" : \"abc\"\n}\n"));
    {
        CConfigFile config;
        ASSERT_EQ(load(config, path), 0);
        EXPECT_EQ(config.GetString("token"), "abc");
    }
    // With the default key injected the same file does not decipher.
    CConfigFile other;
    std::vector<uint8_t> def = DefaultConfigKey();
    ASSERT_TRUE(other.setCipherKey(def));
    EXPECT_EQ(load(other, path), -1);
}

TEST_F(ConfigFileTest, KeyFileBesideThePluginSettings)
{
    std::vector<uint8_t> raw(200);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<uint8_t>(255 - i);
    std::vector<uint8_t> full;
    ASSERT_TRUE(MakeConfigKey(raw, &full, nullptr));
    dir.write(std::string(kConfigKeyFile).substr(1), std::string(raw.begin(), raw.end()));
    std::string path = dir.write("x.json", encipher(full, "{\n   \"a\" : \"beside\"\n}\n"));
    CConfigFile config;
    ASSERT_EQ(load(config, path), 0);
    EXPECT_EQ(config.GetString("a"), "beside");
}

TEST_F(ConfigFileTest, DefaultKeyReadsFilesEncipheredWithIt)
{
    std::string path =
        dir.write("d.json", encipher(DefaultConfigKey(), "{\n   \"user\" : \"bob\"\n}\n"));
    CConfigFile config;
    ASSERT_EQ(load(config, path), 0);
    EXPECT_TRUE(config.isEnciphered());
    EXPECT_EQ(config.GetString("user"), "bob");
}

TEST_F(ConfigFileTest, UnusableKeySettingIsReportedAndNotReplaced)
{
    std::string plainText = "{\n   \"user\" : \"bob\"\n}\n";
    std::string enciphered = dir.write("e.json", encipher(DefaultConfigKey(), plainText));
    std::string plain = dir.write("p.json", plainText);
    struct Case {
        const char* name;
        std::string keyFile; // "" = named but missing
        const char* message;
    };
    const Case cases[] = {
        {"missing", "", "cannot open"},
        {"too short", std::string(63, 'k'), "64 to 256 bytes"},
        {"too long", std::string(257, 'k'), "larger than 256"},
        {"a folder", "/", "not a regular file"},
    };
    for (const auto& c : cases) {
        std::string keyPath;
        if (c.keyFile.empty())
            keyPath = dir.file("absent.key");
        else if (c.keyFile == "/")
            keyPath = dir.mkdirs("keydir");
        else
            keyPath = dir.write("bad.key", c.keyFile);
        ScopedEnv named(kConfigKeyFileEnv, keyPath);

        CConfigFile reader;
        std::string out;
        EXPECT_EQ(load(reader, enciphered, &out), -1) << c.name;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.name << ": " << out;
        // Plain files need no key.
        CConfigFile plainReader;
        EXPECT_EQ(load(plainReader, plain), 0) << c.name;

        CConfigFile writer;
        writer.SetString("a", "b");
        std::string target = dir.file("w.json");
        testing::internal::CaptureStdout();
        EXPECT_EQ(writer.saveConfigFile(1, target.c_str()), -1) << c.name;
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(ScratchDir::exists(target)) << c.name;
    }
}

TEST_F(ConfigFileTest, KeysThatWouldLookLikePlainTextAreRefused)
{
    // Look for 64-byte keys whose first keystream byte turns "{" into "{" or
    // a blank; a file enciphered with one could not be told from plain JSON.
    int refused = 0;
    for (int n = 0; n < 20000 && refused < 3; ++n) {
        std::vector<uint8_t> raw(64, 0x5a);
        raw[0] = static_cast<uint8_t>(n);
        raw[1] = static_cast<uint8_t>(n >> 8);
        std::vector<uint8_t> full = raw;
        full.resize(256, 0);
        uint8_t first = 0;
        Rc4Keystream(full.data(), full.size(), &first, 1);
        const uint8_t c = static_cast<uint8_t>('{' ^ first);
        const bool plainLooking = c == '{' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
        std::vector<uint8_t> key;
        std::string why;
        EXPECT_EQ(MakeConfigKey(raw, &key, &why), !plainLooking) << n;
        if (plainLooking) {
            EXPECT_NE(why.find("look like plain JSON"), std::string::npos);
            CConfigFile config;
            EXPECT_FALSE(config.setCipherKey(raw));
            ++refused;
        }
    }
    EXPECT_EQ(refused, 3);

    // The default key passes its own check.
    std::vector<uint8_t> key;
    EXPECT_TRUE(MakeConfigKey(DefaultConfigKey(), &key, nullptr));
    EXPECT_EQ(key, DefaultConfigKey());
}

TEST_F(ConfigFileTest, InjectedKeyRoundTrip)
{
    std::vector<uint8_t> raw(256);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<uint8_t>(i * 13 + 1);
    std::string path = dir.file("inj.json");
    CConfigFile writer;
    ASSERT_TRUE(writer.setCipherKey(raw));
    writer.SetString("secret", "value");
    ASSERT_EQ(writer.saveConfigFile(1, path.c_str()), 0);

    CConfigFile withDefault;
    EXPECT_EQ(load(withDefault, path), -1);
    CConfigFile reader;
    ASSERT_TRUE(reader.setCipherKey(raw));
    ASSERT_EQ(load(reader, path), 0);
    EXPECT_EQ(reader.GetString("secret"), "value");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw.data()), raw.size()).size(), 256u);
}

} // namespace

// A device's own key file: made once (256 random bytes, mode 0600) and read
// back the same the next time; each device gets its own key; a file that is
// there but unusable is refused and left alone; a folder that cannot take
// the file still gives a key for this run.
TEST_F(ConfigFileTest, OwnKeyFileIsMadeOnceAndReadBack)
{
    const std::string path = dir.file("key.dat");
    std::vector<uint8_t> first, again, other;
    std::string why;
    ASSERT_TRUE(LoadOrCreateConfigKeyFile(path, &first, &why)) << why;
    EXPECT_TRUE(why.empty()) << why;
    ASSERT_EQ(first.size(), 256u);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ScratchDir::read(path), std::string(first.begin(), first.end()));
    ASSERT_TRUE(LoadOrCreateConfigKeyFile(path, &again, &why)) << why;
    EXPECT_EQ(again, first);
    ASSERT_TRUE(LoadOrCreateConfigKeyFile(dir.file("second.dat"), &other, &why)) << why;
    EXPECT_NE(other, first);

    // The key works: what it enciphers, it deciphers.
    const std::string json = dir.file("own.json");
    {
        CConfigFile config;
        ASSERT_TRUE(config.setCipherKey(first));
        config.SetString("secret", "s3");
        ASSERT_EQ(config.saveConfigFile(1, json.c_str()), 0);
    }
    CConfigFile config;
    ASSERT_TRUE(config.setCipherKey(again));
    ASSERT_EQ(load(config, json), 0);
    EXPECT_EQ(config.GetString("secret"), "s3");

    const std::string shortKey = dir.write("short.dat", "too short");
    std::vector<uint8_t> refused;
    why.clear();
    EXPECT_FALSE(LoadOrCreateConfigKeyFile(shortKey, &refused, &why));
    EXPECT_NE(why.find("64 to 256"), std::string::npos) << why;
    EXPECT_EQ(ScratchDir::read(shortKey), "too short");

    std::vector<uint8_t> unsaved;
    why.clear();
    ASSERT_TRUE(LoadOrCreateConfigKeyFile(dir.file("missing/key.dat"), &unsaved, &why));
    EXPECT_EQ(unsaved.size(), 256u);
    EXPECT_NE(why.find("not written"), std::string::npos) << why;
}
