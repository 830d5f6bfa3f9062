// start() of both producers against a scripted camera: what is sent, what
// follows from each answer, how it ends.
#include <thread>

#include "BoschMediaProducerImpl.h"
#include "HTTPMediaProducerImpl.h"
#include "support/TcpPeer.h"
#include "support/TestHost.h"

using namespace testsupport;
using Kelvane::BoschMediaProducerImpl;
using Kelvane::HTTPMediaProducerImpl;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

constexpr char kFrameHead[] = "Server: x\r\nX: y\r\nDataLen: 4\r\n\r\n";
const std::string kAccepted = std::string("HTTP/1.0 200 OK\r\n") + kFrameHead;
const std::string kFrame = bytes({0xFF, 0xD8, 0xFF, 0xD9});
const std::string kAnother = "\r\n--b\r\nDataLen: 4\r\n\r\n" + kFrame;

TestHost::Keys keysFor(const TcpPeer& camera, const TestHost::Keys& more = {}) {
  TestHost::Keys keys = more;
  keys.insert({{"DEVIP", "127.0.0.1"},
               {"HTTP_PORT", std::to_string(camera.port())},
               {"HTTP_URL", "/cam?a=b"},
               {"USRNAME", ""},
               {"MEDIA_FORMAT", "mjpg"},
               {"NO_FPS_LIMIT", ""}});
  return keys;
}

std::string requestOf(PeerConnection& connection) {
  return connection.readUntil("\r\n\r\n");
}

// For exit tests, in the child process: answers each connection with the next
// text and closes it, while start() runs.
template <class Producer = HTTPMediaProducerImpl>
void startAgainst(const std::vector<std::string>& answers, const TestHost::Keys& more = {}) {
  TcpPeer camera;
  TestHost host(keysFor(camera, more));
  std::thread([&] {
    for (const std::string& answer : answers) {
      PeerConnection connection = camera.accept();
      requestOf(connection);
      connection.write(answer);
    }
  }).detach();
  Producer producer(host.audio(), host.video());
  producer.start();
}

// start() on a thread of the host's.
template <class Producer>
struct Session {
  explicit Session(const TcpPeer& camera, const TestHost::Keys& more = {})
      : Session(keysFor(camera, more)) {}
  explicit Session(const TestHost::Keys& keys) : host(keys), producer(host.audio(), host.video()) {
    host.run(producer);
  }
  // A last frame lets a blocked read see the stop flag.
  void end(PeerConnection& connection, const std::string& last = kAnother) {
    host.stop();
    connection.write(last);
    ASSERT_TRUE(host.awaitEnd());
    EXPECT_TRUE(host.result());
  }
  TestHost host;
  Producer producer;
};

}  // namespace

TEST(HttpConversation, ALostStreamIsAskedForAgainWithTheSameRequest) {
  TcpPeer camera;
  Session<HTTPMediaProducerImpl> session(camera,
                                         {{"USRNAME", "Aladdin"}, {"PASSWD", "open sesame"}});
  for (std::size_t pass = 1; pass <= 3; ++pass) {
    PeerConnection connection = camera.accept();
    EXPECT_EQ(requestOf(connection),
              "GET /cam?a=b HTTP/1.0\r\nHost: 127.0.0.1\r\n"
              "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n");
    connection.write(kAccepted + kFrame);
    ASSERT_TRUE(session.host.video()->awaitFrames(pass));
    if (pass == 2) connection.reset();  // in the middle of things
    if (pass == 3) session.end(connection);
  }
}

TEST(HttpConversation, DigestIsAnsweredOnANewConnection) {
  TcpPeer camera;
  Session<HTTPMediaProducerImpl> session(camera,
                                         {{"USRNAME", "Mufasa"}, {"PASSWD", "CircleOfLife"}});
  PeerConnection refused = camera.accept();
  EXPECT_THAT(requestOf(refused), HasSubstr("Authorization: Basic "));
  refused.write(
      "HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=\"x\"\r\n"
      "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n");
  ASSERT_TRUE(refused.awaitClose());
  PeerConnection accepted = camera.accept();
  const std::string request = requestOf(accepted);
  EXPECT_THAT(request, testing::StartsWith("GET /cam?a=b HTTP/1.0\r\nHost: 127.0.0.1\r\n"
                                           "Authorization: Digest username=\"Mufasa\", realm="));
  EXPECT_THAT(request, testing::Not(HasSubstr("Basic")));
  accepted.write(kAccepted + kFrame);
  ASSERT_TRUE(session.host.video()->awaitFrames(1));
  session.end(accepted);
}

TEST(HttpConversation, WhatGoesWrongAheadOfTheBodyEndsTheProcess) {
  const std::string digest =
      "HTTP/1.0 401 No\r\nX: y\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\"";
  const TestHost::Keys login{{"USRNAME", "u"}, {"PASSWD", "p"}};
  const struct {
    const char* text;
    std::vector<std::string> answers;
    TestHost::Keys keys = {};
  } cases[] = {
      {"CRT-5012 Server return no data", {""}},
      {"CRT-5012", {kAccepted, ""}},  // also on a later connection
      {"CRT-5011 Request failed. Server response: HTTP/1.1 404", {"HTTP/1.1 404 Not Found\r\n"}},
      {"CRT-5011", {"HTTP/1.0 302 Found\r\n"}},
      {"response: HTTP/2 200", {"HTTP/2 200 OK\r\n"}},
      {"CRT-5011", {" HTTP/1.0 200 OK\r\n"}},
      {"response: HTTP/1.0 20", {"HTTP/1.0 20"}},
      {"CRT-5011 Request failed. Server response: X-Last: line",
       {"HTTP/1.0 401 No\r\nWWW-Authenticate: Basic\r\nX-Last: line\r\n"},
       login},
      {"response: HTTP/1.0 401 Again", {digest + "\r\n", "HTTP/1.0 401 Again\r\n"}, login},
      {"response: HTTP/1.1 401 S", {digest + "\r\n", kAccepted, "HTTP/1.1 401 Stale\r\n"}, login},
      {"Digest algorithm SHA-256 is not supported", {digest + ", algorithm=SHA-256\r\n"}, login},
      {"response: WWW-Authenticate: Digest realm", {digest + ", algorithm=SHA-256\r\n"}, login},
      {"Could not construct URL. Required param absent or invalid (", {digest + "\r\n"}},
      {"CRT-5013 MJPG is not currently", {"HTTP/1.0 200 OK\r\n"}, {{"MEDIA_FORMAT", "MJPG"}}},
  };
  for (const auto& c : cases) {
    EXPECT_FATAL_REPORT(startAgainst(c.answers, c.keys), c.text, "STREAM_LOST UNK");
  }
}

TEST(HttpConversation, ConnectionsThatCannotBeMadeEndTheProcess) {
  const auto start = [](const TestHost::Keys& more) {
    const int port = TcpPeer().port();  // free again at once
    TestHost::Keys keys = more;
    keys.insert({{"DEVIP", "127.0.0.1"}, {"HTTP_URL", "/"}, {"HTTP_PORT", std::to_string(port)}});
    TestHost host(keys);
    HTTPMediaProducerImpl(host.audio(), host.video()).start();
  };
  EXPECT_FATAL_REPORT(start({{"USRNAME", ""}}), "CRT-5009 Unable to connect() to 127.0.0.1",
                      "STREAM_LOST NET_FAILURE");
  EXPECT_FATAL_REPORT(start({{"USRNAME", ""}, {"DEVIP", std::string(70, 'x')}}),
                      "CRT-5007 gethostbyname() error: ", "STREAM_LOST NET_FAILURE");
  EXPECT_FATAL_REPORT(
      start({{"USRNAME", ""}, {"HTTP_PORT", "none"}, {"DEVIP", ownLoopbackAddress()}}), ":80\n",
      "STREAM_LOST NET_FAILURE");
  EXPECT_FATAL_REPORT(start({}), "Could not construct URL. Required param absent or invalid (",
                      "STREAM_LOST UNK");
  EXPECT_FATAL_REPORT(start({{"USRNAME", "u"}}), "PASSWD", "STREAM_LOST UNK");
}

TEST(HttpConversation, AsksOnceAndTakesFrameAfterFrameAtTheWantedRate) {
  TcpPeer camera;
  TestHost::Keys keys = keysFor(camera, {{"FRAMERATE", "20"}});
  keys.erase("NO_FPS_LIMIT");
  Session<HTTPMediaProducerImpl> session(keys);
  PeerConnection connection = camera.accept();
  EXPECT_EQ(requestOf(connection), "GET /cam?a=b HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
  std::string body = kAccepted + kFrame;
  for (int i = 0; i < 10; ++i) body += kAnother;
  connection.write(body);
  ASSERT_TRUE(session.host.video()->awaitFrames(11));
  EXPECT_THAT(session.host.video()->codecs(), ElementsAre("mjpg"));
  const auto frames = session.host.video()->frames();
  EXPECT_EQ(frames[1].data, kFrame);
  const Kelvane::Delay_Interval took = Kelvane::Time_Val(frames.back().tv) - frames.front().tv;
  EXPECT_GE(took, Kelvane::Delay_Interval(0, 400000)) << "ten intervals of 50 ms, held back";
  session.end(connection);
  EXPECT_TRUE(connection.awaitClose());
}

TEST(BoschConversation, OneRequestAPictureOnOneConnection) {
  TcpPeer camera;
  Session<BoschMediaProducerImpl> session(camera, {{"USRNAME", "u"}, {"PASSWD", "p"}});
  const std::string request =
      "GET /cam?a=b HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: Keep-Alive\r\n"
      "Authorization: Basic dTpw\r\n\r\n";
  const std::string answer = "HTTP/1.0 404 Whatever\r\nX: y\r\nContent-Length: 4\r\n\r\n" + kFrame;
  PeerConnection connection = camera.accept();
  for (std::size_t picture = 1; picture <= 3; ++picture) {
    EXPECT_EQ(requestOf(connection), request);
    connection.write(answer);
    ASSERT_TRUE(session.host.video()->awaitFrames(picture));
  }
  EXPECT_EQ(requestOf(connection), request);
  connection.close();  // and again, at once
  PeerConnection next = camera.accept();
  EXPECT_EQ(requestOf(next), request);
  EXPECT_THAT(session.host.video()->codecs(), ElementsAre()) << "this sink is not initialised";
  session.end(next, answer);
}

TEST(BoschConversation, EndsOfTheProcess) {
  EXPECT_FATAL_REPORT(startAgainst<BoschMediaProducerImpl>({""}, {{"MEDIA_FORMAT", "mpeg4"}}),
                      "CRT-5013 mpeg4 is not currently supported", "STREAM_LOST UNK");
  TcpPeer camera;
  TestHost::Keys keys = keysFor(camera);
  keys.erase("HTTP_URL");
  TestHost host(keys);
  BoschMediaProducerImpl producer(host.audio(), host.video());
  EXPECT_THROW(producer.start(), std::invalid_argument);
}
