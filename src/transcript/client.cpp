#include "transcript/client.hpp"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "http/client.hpp"

namespace transcript {

namespace {

using Json = nlohmann::json;

constexpr std::string_view kDefaultBaseUrl = "https://www.youtube.com";
constexpr std::string_view kConsentForm = "action=\"https://consent.youtube.com/s\"";
constexpr std::string_view kApiKeyMark = "\"INNERTUBE_API_KEY\":\"";
constexpr std::string_view kCaptcha = "class=\"g-recaptcha\"";

struct Track {
  std::string language;
  std::string url;
  bool generated = false;
};

// The text between `mark` and the next double quote, or "".
std::string quoted_after(std::string_view page, std::string_view mark) {
  std::size_t start = page.find(mark);
  if (start == std::string_view::npos) return "";
  start += mark.size();
  std::size_t end = page.find('"', start);
  if (end == std::string_view::npos) return "";
  return std::string(page.substr(start, end - start));
}

std::string host_of(std::string_view url) {
  std::size_t scheme = url.find("://");
  std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  std::size_t end = url.find_first_of(":/?#", start);
  return std::string(url.substr(start, end == std::string_view::npos ? end : end - start));
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) out += (out.empty() ? "" : ", ") + text;
  return out;
}

// The string under `key` of `object`, or "" when there is none.
std::string text_at(const Json& object, const char* key) {
  if (!object.is_object()) return "";
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

// Performs the request; any answer but a non-empty 2xx body is a refusal.
http::Response fetch_checked(http::Request request, std::string_view what) {
  request.headers.emplace_back("Accept-Language", "en-US");
  http::Response response = http::perform(request);
  if (response.status == 429) {
    throw TranscriptError("the service refused the " + std::string(what) +
                          " request: too many requests (HTTP 429)");
  }
  if (response.status < 200 || response.status >= 300) {
    throw TranscriptError("the service answered the " + std::string(what) + " request with HTTP " +
                          std::to_string(response.status));
  }
  if (response.body.empty()) {
    throw TranscriptError("the service sent an empty answer to the " + std::string(what) +
                          " request");
  }
  return response;
}

// The watch page, with the cookie consent given when the site asks for it first.
std::string watch_page(const std::string& base_url, const std::string& video_id,
                       std::vector<http::Cookie>& cookies) {
  http::Request request;
  request.url = base_url + "/watch?v=" + video_id;
  std::string page = fetch_checked(request, "watch page").body;
  if (page.find(kConsentForm) == std::string::npos) return page;

  std::string consent = quoted_after(page, "name=\"v\" value=\"");
  if (consent.empty()) throw TranscriptError("the cookie consent page has no consent value");
  cookies.push_back(http::Cookie{"CONSENT", "YES+" + consent, host_of(base_url), "/"});
  request.cookies = cookies;
  page = fetch_checked(request, "watch page").body;
  if (page.find(kConsentForm) != std::string::npos) {
    throw TranscriptError("the site kept asking for cookie consent");
  }
  return page;
}

// The video's caption tracks as the player API lists them.
std::vector<Track> caption_tracks(const std::string& base_url, const std::string& video_id,
                                  const std::string& api_key,
                                  const std::vector<http::Cookie>& cookies) {
  http::Request request;
  request.method = "POST";
  request.url = base_url + "/youtubei/v1/player?key=" + api_key;
  request.headers = {{"Content-Type", "application/json"}};
  request.cookies = cookies;
  request.body = Json{
      {"context", {{"client", {{"clientName", "ANDROID"}, {"clientVersion", "20.10.38"}}}}},
      {"videoId",
       video_id}}.dump();
  Json player = Json::parse(fetch_checked(request, "player").body, nullptr, false);
  if (!player.is_object()) throw TranscriptError("the player answer is not a JSON object");

  const Json& playability = player.value("playabilityStatus", Json::object());
  std::string status = text_at(playability, "status");
  if (status != "OK") {
    std::string reason = text_at(playability, "reason");
    throw TranscriptError("video " + video_id + " cannot be played (" +
                          (status.empty() ? "no status" : status) +
                          (reason.empty() ? "" : ": " + reason) + ")");
  }

  static const Json::json_pointer kTracks(
      "/captions/playerCaptionsTracklistRenderer/captionTracks");
  if (!player.contains(kTracks) || !player[kTracks].is_array() || player[kTracks].empty()) {
    throw TranscriptsDisabled("transcripts are switched off for video " + video_id);
  }
  std::vector<Track> tracks;
  for (const Json& track : player[kTracks]) {
    tracks.push_back(Track{text_at(track, "languageCode"), text_at(track, "baseUrl"),
                           text_at(track, "kind") == "asr"});
  }
  return tracks;
}

const Track& choose_track(const std::vector<Track>& tracks,
                          const std::vector<std::string>& languages, const std::string& video_id) {
  for (const std::string& language : languages) {
    for (bool generated : {false, true}) {
      for (const Track& track : tracks) {
        if (track.language == language && track.generated == generated) return track;
      }
    }
  }
  std::vector<std::string> available;
  for (const Track& track : tracks) available.push_back(track.language);
  throw NoTranscriptFound("no transcript in " + joined(languages) + " for video " + video_id +
                          " (available: " + joined(available) + ")");
}

}  // namespace

std::string base_url_from_environment() {
  const char* value = std::getenv("HARVESTDESK_TRANSCRIPT_BASE_URL");
  return value && *value ? value : std::string(kDefaultBaseUrl);
}

Client::Client(std::string base_url) : base_url_(std::move(base_url)) {
  while (base_url_.ends_with('/')) base_url_.pop_back();
}

std::vector<Entry> Client::fetch(const std::string& video_id,
                                 const std::vector<std::string>& languages) const {
  std::vector<http::Cookie> cookies;
  std::string page = watch_page(base_url_, video_id, cookies);
  std::string api_key = quoted_after(page, kApiKeyMark);
  if (api_key.empty()) {
    if (page.find(kCaptcha) != std::string::npos) {
      throw TranscriptError("the site asks for a captcha: too many requests from this address");
    }
    throw TranscriptError("the watch page of video " + video_id + " holds no API key");
  }

  std::vector<Track> tracks = caption_tracks(base_url_, video_id, api_key, cookies);
  const Track& track = choose_track(tracks, languages, video_id);
  if (track.url.empty()) throw TranscriptError("the caption track has no address");
  http::Request request;
  // Ask for the plain track format, which is what parse_caption_track reads.
  std::string url = track.url;
  if (std::size_t format = url.find("&fmt=srv3"); format != std::string::npos) {
    url.erase(format, 9);
  }
  request.url = url.starts_with('/') ? base_url_ + url : url;
  request.cookies = cookies;
  return parse_caption_track(fetch_checked(request, "caption track").body);
}

}  // namespace transcript
