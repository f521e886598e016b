#pragma once

// The failures of the transcript client. The two the crawl tells apart from
// all others have types of their own; every other refusal or unreadable answer
// of the service is a plain TranscriptError. Network failures stay
// http::TransferError.

#include "common/errors.hpp"

namespace transcript {

// The service refused or answered in a way we cannot read (video unavailable,
// login required, blocked, HTTP error, missing parts of a page).
class TranscriptError : public common::NamedError {
 public:
  using NamedError::NamedError;
  const char* kind() const noexcept override { return "TranscriptError"; }
};

// The video has caption tracks, none of them in an asked language.
class NoTranscriptFound : public TranscriptError {
 public:
  using TranscriptError::TranscriptError;
  const char* kind() const noexcept override { return "NoTranscriptFound"; }
};

// The video has no caption tracks at all: its owner switched them off.
class TranscriptsDisabled : public TranscriptError {
 public:
  using TranscriptError::TranscriptError;
  const char* kind() const noexcept override { return "TranscriptsDisabled"; }
};

}  // namespace transcript
