#include "RtspSupport.h"

using namespace testsupport;
using testing::ElementsAre;
using testing::HasSubstr;

TEST(RtspSession, AsksInOrderUnderItsOwnNameAndTearsDownAtTheStop) {
  ScriptedCamera camera;
  Receiver receiver(camera.keys());
  ASSERT_TRUE(camera.awaitRequest("PLAY"));
  EXPECT_TRUE(receiver.stop());
  EXPECT_TRUE(receiver.host.result());
  EXPECT_TRUE(camera.awaitRequest("TEARDOWN"));
  EXPECT_THAT(camera.methods(), ElementsAre("DESCRIBE", "SETUP", "PLAY", "TEARDOWN"));
  const auto requests = camera.requests();
  EXPECT_THAT(requests[0].text, HasSubstr("DESCRIBE " + camera.url() + " RTSP/1.0\r\n"));
  EXPECT_THAT(requests[1].header("Transport"), HasSubstr("RTP/AVP/TCP;unicast;interleaved=0-1"));
  EXPECT_THAT(requests[2].header("Range"), HasSubstr("npt=0.000-"));
  for (const RtspRequest& request : requests) {
    EXPECT_EQ(request.header("User-Agent"), "Norvista Media Retriever v3.9.17");
    EXPECT_EQ(request.header("Authorization"), "") << "nobody asked for it";
  }
  EXPECT_THAT(receiver.host.states(), testing::IsEmpty());
}

TEST(RtspSession, ModelsAndTransportWordsHaveTheirHeaders) {
  const struct {
    const char *model, *overTcp;
    Kelvane::APP_MODE_NAME mode;
    std::size_t request;
    const char *header, *value;
  } cases[] = {
      {"any", "on", Kelvane::APP_VLC, 0, "User-Agent",
       "LibVLC/1.1.10 (LIVE555 Streaming Media v2011.05.25)"},
      {"Arecont", "on", Kelvane::APP_NV, 0, "Authorization", "Basic b3BlcmF0b3I6c2VjcmV0"},
      {"any", "yes", Kelvane::APP_NV, 1, "Transport", "RTP/AVP;unicast;client_port="},
  };
  for (const auto& c : cases) {
    ScriptedCamera camera;
    auto keys = camera.keys();
    keys["CAMERAMODEL"] = c.model;
    keys["RTP_OVER_TCP"] = c.overTcp;
    Receiver receiver(keys, c.mode);
    ASSERT_TRUE(camera.awaitRequest("SETUP"));
    EXPECT_THAT(camera.requests()[c.request].header(c.header), testing::StartsWith(c.value));
  }
}

// Without the key the transport is TCP, but the sink reads it without a test.
TEST(RtspSession, ThrowsInTheSinkWithoutTheTransportKey) {
  ScriptedCamera camera;
  auto keys = camera.keys();
  TestHost host(keys);
  Kelvane::Cfg::clear();
  keys.erase("RTP_OVER_TCP");
  for (const auto& [key, text] : keys) Kelvane::Cfg::insert(key, text);
  Kelvane::Cfg::insert("CAMERAMODEL", "any");
  EXPECT_THROW(receive(host), std::invalid_argument);
  EXPECT_THAT(camera.requests()[1].text, HasSubstr("RTP/AVP/TCP"));
}

// A camera that never answers: the host's stop must not wait for it.
TEST(RtspSession, TheStopFlagEndsTheWaitForAMuteCamera) {
  for (const char* method : {"DESCRIBE", "SETUP", "PLAY"}) {
    SCOPED_TRACE(method);
    ScriptedCamera camera;
    camera.answers(method, [](const RtspRequest&) { return ""; });
    Receiver receiver(camera.keys());
    ASSERT_TRUE(camera.awaitRequest(method));
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(receiver.stop());
    EXPECT_TRUE(receiver.host.result());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3));
    EXPECT_THAT(receiver.host.states(), testing::IsEmpty()) << "a stop is no failure";
  }
}

namespace {

std::string setupWithTimeout(const RtspRequest& request) {
  std::string transport = request.header("Transport");
  if (transport.find("TCP") == std::string::npos) transport += ";server_port=40000-40001";
  return ScriptedCamera::reply(request, "200 OK",
                               "Session: 12345678;timeout=1\r\nTransport: " + transport + "\r\n");
}

}  // namespace

TEST(RtspKeepAlive, RunsOverUdpWhenAskedForAndPossible) {
  const struct {
    const char *key, *overTcp;
    bool namesTimeout, expected;
  } cases[] = {{"on", "off", true, true},
               {"off", "off", true, false},
               {"on", "on", true, false},
               {"on", "off", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + c.overTcp);
    ScriptedCamera camera;
    if (c.namesTimeout) camera.answers("SETUP", setupWithTimeout);
    auto keys = camera.keys();
    keys["RTP_OVER_TCP"] = c.overTcp;
    keys["RTSP_KEEPALIVE"] = c.key;
    Receiver receiver(keys);
    ASSERT_TRUE(camera.awaitRequest("PLAY"));
    const auto count = [&] {
      const auto methods = camera.methods();
      return std::count(methods.begin(), methods.end(), "GET_PARAMETER");
    };
    if (c.expected) {
      EXPECT_TRUE(eventually([&] { return count() >= 2; }));
    } else {
      EXPECT_FALSE(eventually([&] { return count() > 0; }, std::chrono::milliseconds(1100)));
    }
    EXPECT_TRUE(receiver.stop());
  }
}

TEST(RtspKeepAliveWait, TheStopFlagEndsItForAMuteCamera) {
  ScriptedCamera camera;
  camera.answers("SETUP", setupWithTimeout);
  camera.answers("GET_PARAMETER", [](const RtspRequest&) { return ""; });
  auto keys = camera.keys();
  keys["RTP_OVER_TCP"] = "off";
  keys["RTSP_KEEPALIVE"] = "on";
  Receiver receiver(keys);
  ASSERT_TRUE(camera.awaitRequest("GET_PARAMETER"));
  EXPECT_TRUE(receiver.stop());
}
