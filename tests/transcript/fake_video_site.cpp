/*
 * Serves three routes on a FixtureServer. The watch page hands out a fixed API key and the video
 * id; the player API checks the key and describes the video's playability and caption tracks; the
 * track route returns a track's XML. The player lists track URLs with fmt=srv3, while the track
 * route answers any fmt request with an empty srv3 document. The handlers read the videos, the
 * consent flag and the watch override when a request arrives.
 */
#include "transcript/fake_video_site.hpp"

#include <nlohmann/json.hpp>

namespace testsupport {

namespace {

// The key the watch page hands out and the player API demands.
constexpr const char* kApiKey = "fixture-key";

// The value of `key` in the query of `target`, or "".
std::string query_value(const std::string& target, const std::string& key) {
  // Prefixing "&" lets the first parameter match the same "&key=" pattern as later ones. Example:
  // "/api/timedtext?v=ab&lang=en" with key "lang" gives rest "&v=ab&lang=en"; the match is at 5,
  // moving past "&lang=" gives 11, and with no further '&' the substring runs to the end: "en".
  std::size_t query = target.find('?');
  if (query == std::string::npos) return "";
  std::string rest = "&" + target.substr(query + 1);
  std::size_t at = rest.find("&" + key + "=");
  if (at == std::string::npos) return "";
  at += key.size() + 2;
  return rest.substr(at, rest.find('&', at) - at);
}

FixtureResponse answer(int status, std::string content_type, std::string body) {
  return FixtureResponse{status, std::move(content_type), std::move(body), {}, {}};
}

}  // namespace

// Starts run 0, 1.5, 3… with dur 1.5, and std::to_string writes six decimals ("1.500000"). Texts
// go in as given, so the caller supplies the escaping.
std::string track_xml(const std::vector<std::string>& escaped_texts) {
  std::string xml = R"(<?xml version="1.0" encoding="utf-8" ?><transcript>)";
  double start = 0;
  for (const std::string& text : escaped_texts) {
    xml += "<text start=\"" + std::to_string(start) + "\" dur=\"1.5\">" + text + "</text>";
    start += 1.5;
  }
  return xml + "</transcript>";
}

// The handlers capture this, so settings made after construction, such as require_consent, still
// take effect.
FakeVideoSite::FakeVideoSite(std::map<std::string, FakeVideo> videos) : videos_(std::move(videos)) {
  server_.route("/watch", [this](const FixtureRequest& request) { return watch(request); });
  server_.route("/youtubei/v1/player",
                [this](const FixtureRequest& request) { return player(request); });
  server_.route("/api/timedtext", [this](const FixtureRequest& request) { return track(request); });
}

void FakeVideoSite::answer_watch_with(int status, std::string body) {
  watch_status_ = status;
  watch_body_ = std::move(body);
}

std::vector<std::string> FakeVideoSite::targets() const {
  std::vector<std::string> targets;
  for (const FixtureRequest& request : server_.requests()) targets.push_back(request.target);
  return targets;
}

FixtureResponse FakeVideoSite::watch(const FixtureRequest& request) const {
  // A non-zero override replaces every watch answer, consent handling included.
  if (watch_status_ != 0) return answer(watch_status_, "text/html", watch_body_);
  auto cookie = request.headers.find("cookie");
  bool consented = cookie != request.headers.end() &&
                   cookie->second.find("CONSENT=YES+cb.fixture") != std::string::npos;
  if (consent_required_ && !consented) {
    return answer(200, "text/html",
                  R"(<form action="https://consent.youtube.com/s" method="POST">)"
                  R"(<input type="hidden" name="v" value="cb.fixture"></form>)");
  }
  return answer(200, "text/html",
                std::string(R"(<html><script>ytcfg.set({"INNERTUBE_API_KEY":")") + kApiKey +
                    R"(","VIDEO":")" + query_value(request.target, "v") + R"("});</script>)");
}

FixtureResponse FakeVideoSite::player(const FixtureRequest& request) const {
  // A wrong or missing key gets 403 before the body is read.
  if (query_value(request.target, "key") != kApiKey) return answer(403, "text/plain", "bad key");
  // Parsing without exceptions: a body that isn't valid JSON is not an object, so the id is "" and
  // the unknown-video answer follows.
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  std::string id = body.is_object() ? body.value("videoId", "") : "";
  auto found = videos_.find(id);
  if (found == videos_.end()) {
    return answer(
        200, "application/json",
        R"({"playabilityStatus":{"status":"ERROR","reason":"This video is unavailable"}})");
  }
  const FakeVideo& video = found->second;
  // A non-200 player_status is returned as is, before any playability data.
  if (video.player_status != 200) return answer(video.player_status, "text/plain", "busy");
  nlohmann::json reply = {{"playabilityStatus", {{"status", video.status}}}};
  if (!video.reason.empty()) reply["playabilityStatus"]["reason"] = video.reason;
  if (video.captions) {
    nlohmann::json tracks = nlohmann::json::array();
    for (const FakeTrack& track : video.tracks) {
      nlohmann::json entry = {
          {"baseUrl", server_.url("/api/timedtext?v=" + id + "&lang=" + track.language +
                                  (track.generated ? "&kind=asr" : "") + "&fmt=srv3")},
          {"languageCode", track.language}};
      if (track.generated) entry["kind"] = "asr";
      tracks.push_back(entry);
    }
    reply["captions"] = {{"playerCaptionsTracklistRenderer", {{"captionTracks", tracks}}}};
  }
  return answer(200, "application/json", reply.dump());
}

FixtureResponse FakeVideoSite::track(const FixtureRequest& request) const {
  if (!query_value(request.target, "fmt").empty()) {
    return answer(200, "text/xml", "<timedtext format=\"3\"></timedtext>");
  }
  auto found = videos_.find(query_value(request.target, "v"));
  if (found == videos_.end()) return answer(404, "text/plain", "");
  // A track matches on its language and on whether it is generated, so the manual and generated ja
  // tracks of one video stay apart.
  bool generated = query_value(request.target, "kind") == "asr";
  for (const FakeTrack& track : found->second.tracks) {
    if (track.language == query_value(request.target, "lang") && track.generated == generated) {
      FixtureResponse response = answer(200, "text/xml", track.xml);
      // The video's delay and gate travel with the response, so a test can hold back the track
      // answer.
      response.delay = found->second.track_delay;
      response.gate = found->second.track_gate;
      return response;
    }
  }
  return answer(404, "text/plain", "");
}

}  // namespace testsupport
