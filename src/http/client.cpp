#include "http/client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace http {

namespace {

// Set up when the program (or plug-in) loads, before any thread exists. This
// also makes TLS register its exit-time clean-up before any thread pool of the
// program is made, so pools are joined first and their threads' TLS state is
// freed.
const CURLcode kCurlReady = curl_global_init(CURL_GLOBAL_DEFAULT);

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// What the callbacks collect while the transfer runs.
struct Transfer {
  Response response;
  std::size_t max_body_bytes = 0;
  bool body_too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t length = size * count;
  std::string& body = transfer->response.body;
  if (transfer->max_body_bytes != 0 && body.size() + length > transfer->max_body_bytes) {
    transfer->body_too_large = true;
    return 0;  // makes curl stop with CURLE_WRITE_ERROR
  }
  body.append(data, length);
  return length;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t length = size * count;
  std::string_view line(data, length);
  // Each response of a redirect chain (or an interim 1xx) starts with a status
  // line; only the final response's headers are kept.
  if (line.starts_with("HTTP/")) {
    transfer->response.headers.clear();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    transfer->response.headers.emplace_back(lower(trim(line.substr(0, colon))),
                                            std::string(trim(line.substr(colon + 1))));
  }
  return length;
}

// One line of curl's cookie-file format, which carries the browser's matching
// rules: a leading "." means subdomains match too, otherwise the host only.
std::string cookie_line(const Cookie& cookie) {
  bool subdomains = cookie.domain.starts_with('.');
  long long expires = cookie.expires < 0 ? 0 : static_cast<long long>(cookie.expires);
  if (cookie.expires >= 0 && expires == 0) expires = 1;  // 0 would mean a session cookie
  std::string line = cookie.http_only ? "#HttpOnly_" : "";
  line += cookie.domain;
  line += subdomains ? "\tTRUE\t" : "\tFALSE\t";
  line += cookie.path.empty() ? "/" : cookie.path;
  line += cookie.secure ? "\tTRUE\t" : "\tFALSE\t";
  line += std::to_string(expires) + "\t" + cookie.name + "\t" + cookie.value;
  return line;
}

void check(CURLcode code) {
  if (code != CURLE_OK)
    throw TransferError(curl_easy_strerror(code), TransferError::Cause::network);
}

}  // namespace

std::string Response::header(std::string_view lower_name) const {
  for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
    if (it->first == lower_name) return it->second;
  }
  return "";
}

TransferError::TransferError(std::string message, Cause cause)
    : std::runtime_error(std::move(message)), cause_(cause) {}

Response perform(const Request& request) {
  if (kCurlReady != CURLE_OK)
    throw TransferError("libcurl could not be set up", TransferError::Cause::network);
  Easy easy(curl_easy_init());
  if (!easy) throw TransferError("could not create a curl handle", TransferError::Cause::network);
  CURL* curl = easy.get();
  Transfer transfer;
  transfer.max_body_bytes = request.max_body_bytes;
  char error_text[CURL_ERROR_SIZE] = "";

  check(curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str()));
  check(curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text));
  // Signals cannot interrupt name resolution safely on worker threads.
  check(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
  // URLs come from web pages: never let one (or its redirects) reach file:// and the like.
  check(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https"));
  check(curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
  check(curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count())));
  check(curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L));
  check(curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 20L));
  // Ask for every encoding curl can decode; bodies arrive decoded.
  check(curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, ""));
  check(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body));
  check(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer));
  check(curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header));
  check(curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer));
  if (request.max_body_bytes != 0) {
    check(curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                           static_cast<curl_off_t>(request.max_body_bytes)));
  }
  if (!request.user_agent.empty()) {
    check(curl_easy_setopt(curl, CURLOPT_USERAGENT, request.user_agent.c_str()));
  }

  if (request.method == "POST") {
    check(curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                           static_cast<curl_off_t>(request.body.size())));
    check(curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data()));
  } else if (request.method == "HEAD") {
    check(curl_easy_setopt(curl, CURLOPT_NOBODY, 1L));
  } else if (request.method != "GET") {
    check(curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str()));
  }

  List headers;
  for (const auto& [name, value] : request.headers) {
    // "Name;" is curl's way to send a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (!grown) throw std::bad_alloc();
    headers.release();
    headers.reset(grown);
  }
  if (headers) check(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get()));

  // The cookie engine matches each cookie against every URL of the chain.
  check(curl_easy_setopt(curl, CURLOPT_COOKIEFILE, ""));
  for (const Cookie& cookie : request.cookies) {
    check(curl_easy_setopt(curl, CURLOPT_COOKIELIST, cookie_line(cookie).c_str()));
  }

  CURLcode result = curl_easy_perform(curl);
  if (result != CURLE_OK) {
    if (transfer.body_too_large || result == CURLE_FILESIZE_EXCEEDED) {
      throw TransferError("response body larger than " + std::to_string(request.max_body_bytes) +
                              " bytes: " + request.url,
                          TransferError::Cause::body_too_large);
    }
    std::string message = error_text[0] != '\0' ? error_text : curl_easy_strerror(result);
    throw TransferError(message + ": " + request.url, result == CURLE_OPERATION_TIMEDOUT
                                                          ? TransferError::Cause::timed_out
                                                          : TransferError::Cause::network);
  }

  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  char* effective_url = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective_url);
  transfer.response.url = effective_url ? effective_url : request.url;
  return std::move(transfer.response);
}

}  // namespace http
