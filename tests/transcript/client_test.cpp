/*
 * Drives transcript::Client against a FakeVideoSite over loopback. It checks which texts come back
 * for each language preference, which error kind each failing answer raises, and the exact
 * requests sent: watch page, player API, then the track. Further cases cover the cookie consent
 * round, watch pages that must stop the client after one request, a closed server, and the base
 * URL taken from the environment.
 */
#include "transcript/client.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "http/client.hpp"
#include "transcript/fake_video_site.hpp"

namespace {

using testsupport::FakeTrack;
using testsupport::FakeVideo;
using testsupport::FakeVideoSite;
using testsupport::track_xml;

FakeVideo with_tracks(std::vector<FakeTrack> tracks) {
  FakeVideo video;
  video.tracks = std::move(tracks);
  return video;
}

FakeVideo refused(std::string status, std::string reason) {
  FakeVideo video;
  video.status = std::move(status);
  video.reason = std::move(reason);
  return video;
}

FakeVideo player_answers(int status) {
  FakeVideo video;
  video.player_status = status;
  return video;
}

// jaAndEn_001 lists its generated ja track before the manual one, yet the ja case expects the
// manual texts, so manual tracks are preferred. The escaped0001 texts are escaped twice, as the
// service serves them.
std::map<std::string, FakeVideo> fixture_videos() {
  FakeVideo no_captions;
  no_captions.captions = false;
  return {
      {"jaAndEn_001", with_tracks({{"en", false, track_xml({"Hello", "world"})},
                                   {"ja", true, track_xml({"auto"})},
                                   {"ja", false, track_xml({"こんにちは", "世界"})}})},
      {"autoOnly-01", with_tracks({{"ja", true, track_xml({"自動"})}})},
      {"enOnly00001", with_tracks({{"en", false, track_xml({"only english"})}})},
      {"escaped0001",
       with_tracks({{"en", false,
                     track_xml({"It&amp;#39;s", "&lt;i&gt;Tom&lt;/i&gt; &amp;amp; Jerry",
                                "caf&amp;#xe9; &amp;quot;ok&amp;quot;", "", "a &amp;lt; b"})}})},
      {"noCaptions1", no_captions},
      {"noTracks001", with_tracks({})},
      {"loginNeeded", refused("LOGIN_REQUIRED", "Sign in to confirm you are not a bot")},
      {"private0001", refused("UNPLAYABLE", "")},
      {"serverError", player_answers(500)},
      {"tooMany0001", player_answers(429)},
      {"emptyTrack1", with_tracks({{"en", false, ""}})},
      {"htmlTrack01", with_tracks({{"en", false, "<html><body>oops</body></html>"}})},
  };
}

std::vector<std::string> texts_of(const std::vector<transcript::Entry>& entries) {
  std::vector<std::string> texts;
  for (const auto& entry : entries) texts.push_back(entry.text);
  return texts;
}

TEST(TranscriptClient, AnswersOfTheService) {
  FakeVideoSite site(fixture_videos());
  transcript::Client client(site.base_url());
  struct Case {
    std::string id;
    std::vector<std::string> languages;
    std::string kind;  // "" for success
    std::vector<std::string> texts;
  };
  // {"de", "en"}: there is no de track, so the next preference, en, is used. The empty text in
  // escaped0001 is dropped, so five inputs give four texts.
  std::vector<Case> cases = {
      {"jaAndEn_001", {"ja"}, "", {"こんにちは", "世界"}},
      {"jaAndEn_001", {"en"}, "", {"Hello", "world"}},
      {"jaAndEn_001", {"de", "en"}, "", {"Hello", "world"}},
      {"autoOnly-01", {"ja"}, "", {"自動"}},
      {"enOnly00001", {"ja"}, "NoTranscriptFound", {}},
      {"enOnly00001", {"en"}, "", {"only english"}},
      {"escaped0001", {"en"}, "", {"It's", "Tom & Jerry", "café \"ok\"", "a < b"}},
      {"noCaptions1", {"ja"}, "TranscriptsDisabled", {}},
      {"noTracks001", {"en"}, "TranscriptsDisabled", {}},
      {"unknown0001", {"ja"}, "TranscriptError", {}},
      {"loginNeeded", {"ja"}, "TranscriptError", {}},
      {"private0001", {"ja"}, "TranscriptError", {}},
      {"serverError", {"ja"}, "TranscriptError", {}},
      {"tooMany0001", {"ja"}, "TranscriptError", {}},
      {"emptyTrack1", {"en"}, "TranscriptError", {}},
      {"htmlTrack01", {"en"}, "TranscriptError", {}},
  };
  for (const Case& c : cases) {
    // The trace names the id and the last preferred language, enough to tell the cases apart.
    SCOPED_TRACE(c.id + " " + c.languages.back());
    try {
      std::vector<std::string> texts = texts_of(client.fetch(c.id, c.languages));
      // Reaching here is wrong for any case that expects an error; a wrong error kind is caught in
      // the handler below. Any other exception type fails the whole test.
      EXPECT_EQ(c.kind, "");
      EXPECT_EQ(texts, c.texts);
    } catch (const transcript::TranscriptError& error) {
      EXPECT_EQ(error.kind(), c.kind) << error.what();
    }
  }
}

// A trailing slash on the base URL must not double the slash in the targets checked below.
TEST(TranscriptClient, AsksLikeABrowserOfTheSite) {
  FakeVideoSite site(fixture_videos());
  transcript::Client client(site.base_url() + "/");
  client.fetch("enOnly00001", {"en"});

  auto requests = site.server().requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/watch?v=enOnly00001");
  EXPECT_EQ(requests[0].headers.at("accept-language"), "en-US");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].target, "/youtubei/v1/player?key=fixture-key");
  auto body = nlohmann::json::parse(requests[1].body);
  EXPECT_EQ(body["videoId"], "enOnly00001");
  EXPECT_TRUE(body["context"]["client"].contains("clientName"));
  // The player lists the track URL with &fmt=srv3, and the fake answers any fmt request with an
  // empty srv3 document, so only a request that drops fmt gets the text.
  EXPECT_EQ(requests[2].target, "/api/timedtext?v=enOnly00001&lang=en")
      << "the track is asked for in its plain format";
}

// Four requests: the first watch page without a cookie returns the consent form, the second watch
// page carries the cookie, then come the player and the track. The cookie is "YES+" plus the
// form's hidden value "cb.fixture", sent with no request to the consent site itself.
TEST(TranscriptClient, GivesTheCookieConsentWhenAsked) {
  FakeVideoSite site(fixture_videos());
  site.require_consent();
  transcript::Client client(site.base_url());
  EXPECT_EQ(texts_of(client.fetch("enOnly00001", {"en"})),
            std::vector<std::string>{"only english"});
  auto requests = site.server().requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].headers.count("cookie"), 0u);
  EXPECT_EQ(requests[1].target, "/watch?v=enOnly00001");
  EXPECT_EQ(requests[1].headers.at("cookie"), "CONSENT=YES+cb.fixture");
}

// Each of these watch pages ends in a plain TranscriptError with no further request; the consent
// form here has no hidden value to build a cookie from.
TEST(TranscriptClient, UnusableWatchPages) {
  struct Case {
    std::string name;
    int status;
    std::string body;
  };
  for (const Case& c : std::vector<Case>{
           {"server error", 500, "<html>error</html>"},
           {"rate limited", 429, "slow down"},
           {"empty", 200, ""},
           {"no key", 200, "<html>nothing</html>"},
           {"captcha", 200, R"(<div class="g-recaptcha"></div>)"},
           {"consent without value", 200, R"(<form action="https://consent.youtube.com/s">)"},
       }) {
    SCOPED_TRACE(c.name);
    FakeVideoSite site(fixture_videos());
    site.answer_watch_with(c.status, c.body);
    try {
      transcript::Client(site.base_url()).fetch("enOnly00001", {"en"});
      ADD_FAILURE() << "no failure";
    } catch (const transcript::TranscriptError& error) {
      EXPECT_STREQ(error.kind(), "TranscriptError") << error.what();
    }
    EXPECT_EQ(site.targets().size(), 1u) << "nothing is asked after the watch page";
  }
}

// The server is destroyed at the end of the block, so its origin refuses connections; the failure
// comes out as http::TransferError, not TranscriptError.
TEST(TranscriptClient, NetworkFailureIsATransferError) {
  std::string closed;
  {
    testsupport::FixtureServer gone;
    closed = gone.origin();
  }
  EXPECT_THROW(transcript::Client(closed).fetch("enOnly00001", {"en"}), http::TransferError);
}

// The variable is unset again at the end so later tests in the process get the default base URL.
TEST(TranscriptClient, BaseUrlFromTheEnvironment) {
  unsetenv("HARVESTDESK_TRANSCRIPT_BASE_URL");
  EXPECT_EQ(transcript::base_url_from_environment(), "https://www.youtube.com");
  setenv("HARVESTDESK_TRANSCRIPT_BASE_URL", "http://127.0.0.1:9", 1);
  EXPECT_EQ(transcript::Client().base_url(), "http://127.0.0.1:9");
  unsetenv("HARVESTDESK_TRANSCRIPT_BASE_URL");
}

}  // namespace
