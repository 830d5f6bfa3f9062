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
    auto keys = camera.keys(c.overTcp);
    keys["CAMERAMODEL"] = c.model;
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
  for (const char* method : {"DESCRIBE", "SETUP", "PLAY", "GET_PARAMETER"}) {
    SCOPED_TRACE(method);
    CameraScript script;
    script.sessionWords = ";timeout=1";
    script.answers[method] = [](const RtspRequest&) { return ""; };
    ScriptedCamera camera(script);
    auto keys = camera.keys("off");
    keys["RTSP_KEEPALIVE"] = "on";
    Receiver receiver(keys);
    ASSERT_TRUE(camera.awaitRequest(method));
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(receiver.stop());
    EXPECT_TRUE(receiver.host.result());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3));
    EXPECT_THAT(receiver.host.states(), testing::IsEmpty()) << "a stop is no failure";
  }
}

TEST(RtspKeepAlive, RunsOverUdpWhenAskedForAndPossible) {
  const struct {
    const char *key, *overTcp, *sessionWords;
    bool expected;
  } cases[] = {{"on", "off", ";timeout=1", true},
               {"off", "off", ";timeout=1", false},
               {"on", "on", ";timeout=1", false},
               {"on", "off", "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + c.overTcp);
    CameraScript script;
    script.sessionWords = c.sessionWords;
    ScriptedCamera camera(script);
    auto keys = camera.keys(c.overTcp);
    keys["RTSP_KEEPALIVE"] = c.key;
    Receiver receiver(keys);
    ASSERT_TRUE(camera.awaitRequest("PLAY"));
    const auto comesAgain = [&] {
      const auto methods = camera.methods();
      return std::count(methods.begin(), methods.end(), "GET_PARAMETER") >= 2;
    };
    EXPECT_EQ(eventually(comesAgain, std::chrono::milliseconds(c.expected ? 20000 : 1100)),
              c.expected);
    EXPECT_TRUE(receiver.stop());
  }
}
