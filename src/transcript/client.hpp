#pragma once

// Our client of the video site's transcript service. It reads a video's caption
// tracks from the site's web endpoints (watch page, player API) and the chosen
// track's entries. Calls block; a Client holds no state beyond its base
// address, so one Client may serve several threads at once.

#include <string>
#include <vector>

#include "transcript/caption_track.hpp"
#include "transcript/errors.hpp"

namespace transcript {

// HARVESTDESK_TRANSCRIPT_BASE_URL when set and not empty, else
// "https://www.youtube.com". Read at each call.
std::string base_url_from_environment();

class Client {
 public:
  // `base_url` is scheme and host (and port) without a trailing slash.
  explicit Client(std::string base_url = base_url_from_environment());

  // The entries of the video's transcript in the first of `languages` (codes
  // such as "ja") that has a track; a manually written track before a
  // generated one. Throws NoTranscriptFound when no track matches,
  // TranscriptsDisabled when the video has no tracks at all, TranscriptError
  // for every other refusal and http::TransferError when the network fails.
  std::vector<Entry> fetch(const std::string& video_id,
                           const std::vector<std::string>& languages) const;

  const std::string& base_url() const { return base_url_; }

 private:
  std::string base_url_;
};

}  // namespace transcript
