#include "ControlCommand.h"

#include <gtest/gtest.h>

#include <climits>

TEST(ControlCommandFrame, ReplyToPlayHasTheSevenExpectedLines)
{
    CControlCommand request(7);
    request.SetCmd("play");
    request.SetString("url", "/storage/a.flac");
    std::unique_ptr<CControlCommand> reply(request.MakeReply());
    reply->SetInt("result", 0);
    EXPECT_EQ(reply->GetFd(), 7);
    EXPECT_EQ(reply->Serialize(),
              "--b--\n"
              "{\n"
              "   \"cmd\" : \"play\",\n"
              "   \"result\" : 0\n"
              "}\n"
              "\n"
              "--0--\n");
}

TEST(ControlCommandFrame, MembersAreWrittenInNameOrderOnceEach)
{
    CControlCommand msg;
    msg.SetCmd("notify");
    msg.SetString("msg", "playing");
    msg.SetInt("flag", 0);
    msg.SetString("source-client", "x");
    msg.SetInt("flag", 1);
    msg.SetDouble("position", 12.5);
    EXPECT_EQ(msg.Serialize(),
              "--b--\n"
              "{\n"
              "   \"cmd\" : \"notify\",\n"
              "   \"flag\" : 1,\n"
              "   \"msg\" : \"playing\",\n"
              "   \"position\" : 12.5,\n"
              "   \"source-client\" : \"x\"\n"
              "}\n"
              "\n"
              "--0--\n");
}

TEST(ControlCommandFrame, SerializeIsRepeatableAndFollowsSetCmd)
{
    CControlCommand msg;
    msg.SetCmd("pause");
    msg.SetString("cmd", "ignored");
    std::string first = msg.Serialize();
    EXPECT_EQ(first, msg.Serialize());
    EXPECT_NE(first.find("\"cmd\" : \"pause\""), std::string::npos);
    msg.SetCmd("resume");
    EXPECT_NE(msg.Serialize().find("\"cmd\" : \"resume\""), std::string::npos);
    EXPECT_EQ(msg.GetString("cmd"), "resume");
}

TEST(ControlCommandFrame, MakeReplyCopiesNoKeys)
{
    CControlCommand request(3);
    request.SetCmd("setVolume");
    request.SetInt("value", 40);
    std::unique_ptr<CControlCommand> reply(request.MakeReply());
    EXPECT_EQ(reply->GetCmd(), "setVolume");
    EXPECT_EQ(reply->GetInt("value"), 0);
    EXPECT_FALSE(reply->HasKey("value"));
    EXPECT_EQ(reply->ToString(), "null\n");
}

TEST(ControlCommandFrame, IsCompleteFrameTable)
{
    struct Case { std::string text; int expected; };
    const Case cases[] = {
        {"--b--{}--0--", 1},                      // 12 characters, the shortest frame
        {"--b--{--0--", 0},                       // 11 characters
        {"--b----0--", 0},                        // both markers, too short
        {"--0--      --b--", 0},                  // end marker only before the start marker
        {"--b--\n{}\n--0--\n", 1},
        {"xx--b--\n{ \"cmd\" : \"a\" }\n--0--\nrest", 1},
        {"--b--\n{ \"cmd\" : \"a\" }\n", 0},     // still waiting for the end
        {"no markers here at all", 0},
        {"", 0},
        {"--b---0--0--", 1},                      // end marker searched right behind the start marker
    };
    for (const Case& c : cases)
        EXPECT_EQ(CControlCommand::IsCompleteFrame(c.text), c.expected) << "'" << c.text << "'";
}

TEST(ControlCommandFrame, ParseTable)
{
    struct Case { std::string text; int result; std::string name; };
    const Case cases[] = {
        {"--b--{}--0--", 0, ""},
        {"--b--\n{\n   \"cmd\" : \"register\"\n}\n\n--0--\n", 0, "register"},
        {"--b--\n{\"cmd\" : 5}\n--0--\n", 0, ""},                               // cmd not a string
        {"--b--\n{\"cmd\":\"a\"}\n--0--\n--b--\n{\"cmd\":\"b\"}\n--0--\n", 0, "a"}, // second frame ignored
        {"--b--\n{\"cmd\":\"a\" // comment\n}\n--0--\n", 0, "a"},
        {"--b--\n[1,2]\n--0--\n", -1, "keep"},                                  // not an object
        {"--b--\n{\"cmd\":\n--0--\n", -1, "keep"},                              // broken JSON
        {"--b--\n{\"cmd\":\"a\"}\n", -1, "keep"},                               // no end marker
        {"{\"cmd\":\"a\"}\n--0--\n", -1, "keep"},                               // no start marker
        {"--b--\n\"text\"\n--0--\n", -1, "keep"},
        {"--b--\n{\"a\":" + std::string(6000, '[') + "\n--0--\n", -1, "keep"}, // deeper than the reader allows
    };
    for (const Case& c : cases) {
        CControlCommand msg;
        msg.SetCmd("keep");
        EXPECT_EQ(msg.Parse(c.text), c.result) << c.text;
        EXPECT_EQ(msg.GetCmd(), c.name) << c.text;
    }
}

TEST(ControlCommandFrame, RoundTripKeepsEveryKind)
{
    CControlCommand out;
    out.SetCmd("play");
    out.SetString("url", "/storage/\xC3\xA9t\xC3\xA9 \"q\"\\ \xE6\x97\xA5.flac");
    out.SetInt("start", INT_MIN);
    out.SetInt("end", INT_MAX);
    out.SetDouble("position", 1234.25);
    out.SetFloat("volume", 0.5f);
    Json::Value list(Json::arrayValue);
    list.append("a");
    out.SetValue("list", list);

    CControlCommand in;
    ASSERT_EQ(in.Parse(out.Serialize()), 0);
    EXPECT_EQ(in.GetCmd(), "play");
    EXPECT_EQ(in.GetString("url"), out.GetString("url"));
    EXPECT_EQ(in.GetInt("start"), INT_MIN);
    EXPECT_EQ(in.GetInt("end"), INT_MAX);
    EXPECT_DOUBLE_EQ(in.GetDouble("position"), 1234.25);
    EXPECT_FLOAT_EQ(in.GetFloat("volume"), 0.5f);
    EXPECT_TRUE(in.IsArray("list"));
    EXPECT_FALSE(in.IsArray("url"));
}

TEST(ControlCommandAccess, TypedGettersGiveDefaultsForOtherKinds)
{
    CControlCommand msg;
    ASSERT_EQ(msg.Parse("--b--\n{\"s\":\"5\",\"i\":5,\"r\":12.5,\"w\":12.0,\"big\":4294967296,"
                        "\"neg\":-3,\"b\":true,\"n\":null}\n--0--\n"), 0);
    struct Case { const char* key; std::string str; int i; double d; };
    const Case cases[] = {
        {"s", "5", 0, 0.0},
        {"i", "", 5, 5.0},
        {"r", "", 0, 12.5},
        {"w", "", 12, 12.0},
        {"big", "", 0, 4294967296.0},
        {"neg", "", -3, -3.0},
        {"b", "", 0, 0.0},
        {"n", "", 0, 0.0},
        {"missing", "", 0, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(msg.GetString(c.key), c.str) << c.key;
        EXPECT_EQ(msg.GetInt(c.key), c.i) << c.key;
        EXPECT_DOUBLE_EQ(msg.GetDouble(c.key), c.d) << c.key;
        EXPECT_FLOAT_EQ(msg.GetFloat(c.key), static_cast<float>(c.d)) << c.key;
    }
    EXPECT_FALSE(msg.HasKey("missing")); // getters never create members
}

TEST(ControlCommandAccess, RemoveKeyAndGettersOnAnEmptyBody)
{
    CControlCommand msg;
    EXPECT_EQ(msg.GetString("x"), "");
    msg.RemoveKey("x");
    msg.SetInt("x", 1);
    msg.RemoveKey("x");
    EXPECT_FALSE(msg.HasKey("x"));
    EXPECT_EQ(msg.ToString(), "{}\n");
}
