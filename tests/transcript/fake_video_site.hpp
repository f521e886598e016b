#pragma once

// A loopback stand-in for the video site's transcript endpoints: the watch
// page (optionally behind a cookie consent page), the player API and the
// caption tracks, answering for the videos a test declares.

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/fixture_server.hpp"

namespace testsupport {

struct FakeTrack {
  std::string language;
  bool generated = false;
  std::string xml;  // the track body as served
};

struct FakeVideo {
  std::string status = "OK";  // playabilityStatus.status
  std::string reason;
  bool captions = true;  // false: the answer has no captions part at all
  std::vector<FakeTrack> tracks;
  int player_status = 200;                   // HTTP status of the player answer
  std::chrono::milliseconds track_delay{0};  // waited before a track is served
  std::shared_ptr<Gate> track_gate{};        // when set, tracks are served once it opens
};

class FakeVideoSite {
 public:
  explicit FakeVideoSite(std::map<std::string, FakeVideo> videos);

  // The watch page answers with the consent form until the consent cookie comes.
  void require_consent() { consent_required_ = true; }
  // Every watch page request is answered with this status and body instead.
  void answer_watch_with(int status, std::string body);

  std::string base_url() const { return server_.origin(); }
  FixtureServer& server() { return server_; }
  // Targets asked so far, in order ("/watch?v=…", "/youtubei/v1/player?key=…", …).
  std::vector<std::string> targets() const;

 private:
  FixtureResponse watch(const FixtureRequest& request) const;
  FixtureResponse player(const FixtureRequest& request) const;
  FixtureResponse track(const FixtureRequest& request) const;

  std::map<std::string, FakeVideo> videos_;
  bool consent_required_ = false;
  int watch_status_ = 0;
  std::string watch_body_;
  FixtureServer server_;
};

// A track body of the given texts, each written as the service escapes it.
std::string track_xml(const std::vector<std::string>& escaped_texts);

}  // namespace testsupport
