// https sources through the media reader: the server's certificate is checked.
#include "reader/AVFileReader.h"

#include "AudioFixtures.h"
#include "ScratchDir.h"
#include "TlsTestServer.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

namespace {

// Serves one WAV file over https to every request.
class HttpsWavServer {
public:
    // The handler reads body_ while the server runs. Members are built in declaration order and
    // destroyed in reverse, so body_ has to stay declared before server_.
    HttpsWavServer(const nettest::TestCert& cert, const std::string& body)
        : body_(body),
          server_(nettest::TlsServerOptions{cert}, [this](SSL* ssl) { serve(ssl); })
    {
    }
    uint16_t port() const { return server_.port(); }

private:
    void serve(SSL* ssl)
    {
        // A client that turns the certificate down may never send a request; an empty result then
        // ends the connection without an answer.
        if (nettest::TlsTestServer::ReadUntil(ssl, "\r\n\r\n").empty())
            return;
        // Content-Length tells the reader where the file ends, and each connection carries a
        // single answer.
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nContent-Length: " +
                           std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n";
        nettest::TlsTestServer::WriteAll(ssl, head + body_);
    }

    std::string body_;
    nettest::TlsTestServer server_;
};

} // namespace

TEST(ReaderHttps, OpensOnlyWhenTheCertificateIsTrustedAndNamesTheHost)
{
    registerFFmpeg();
    ScratchDir dir;
    const std::string wav = dir.file("a.wav");
    fixtures::writeWav(wav, fixtures::pcm(44100, 2, 16, 44100));
    const std::string body = ScratchDir::read(wav);

    nettest::TestPki pki;
    const std::string caFile = dir.write("ca.pem", pki.caPem());
    nettest::TestCert good = pki.Issue("127.0.0.1", {"localhost"}, {"127.0.0.1"});
    nettest::TestCert wrongHost = pki.Issue("elsewhere.example", {"elsewhere.example"});
    nettest::TestCert selfSigned = nettest::TestPki::SelfSigned("127.0.0.1", {"localhost"});

    struct Case { const char* name; const nettest::TestCert* cert; bool trustCa; bool opens; };
    // The first two cases share one certificate and differ only in the trusted authority, so that
    // alone decides the result. The third is trusted but names another host.
    const Case cases[] = {
        {"trusted authority, right host", &good, true, true},
        {"authority not trusted", &good, false, false},
        {"wrong host", &wrongHost, true, false},
        {"self-signed", &selfSigned, true, false},
    };
    for (const Case& c : cases) {
        HttpsWavServer server(*c.cert, body);
        // The variable is set before the reader is created and stays in place until the round
        // ends, so open runs under this case's setting.
        ScopedEnv ca("SONVERA_CA_FILE", c.trustCa ? caFile : std::string());
        CAVFileReader reader;
        ASSERT_EQ(reader.init(), 0);
        const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/a.wav";
        int result = reader.open(url.c_str());
        if (c.opens)
            EXPECT_EQ(result, 0) << c.name;
        else
            EXPECT_LT(result, 0) << c.name;
        reader.close();
    }
}
