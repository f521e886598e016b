#pragma once

// A loopback stand-in of the search engine for the search task tests: a top
// page with a consent dialog in front of the search box (role combobox, name
// "検索"; Enter submits by script), result pages per query, and the pages the
// results link to. Queries it knows:
//   "full"    AI overview (4 links, 5 more after its more control, 4 more
//             after its show-all control; one without href, one relative,
//             some without aria-label), 4 organic results (one without a
//             heading, one relative) and a "次へ" link to a second page with
//             2 organic results; links to a page that never answers and to an
//             address that refuses connections.
//   "plain"   like "full" with 8 AI links and 4 organic results, all to fast
//             pages, and 3 organic results on its second page.
//   "small"   one AI link and one organic result, and a "次へ" link.
//   "organic" organic results only.
//   anything else: a result page without links.
// Linked pages: /site/<letter>, some with e-mail addresses and phone numbers,
// /site/j without a title; /slow never answers.

#include <string>

#include "support/fixture_server.hpp"

namespace testsupport {

class SearchStandIn {
 public:
  // Which consent control the top page shows in front of the search box.
  enum class Consent {
    agree_all,    // button "すべて同意する"
    id_button,    // button#L2AGLb
    dialog_text,  // a dialog element whose text is "Alle akzeptieren"
    none,         // no dialog; the search box is shown at once
  };
  struct Options {
    Consent consent = Consent::agree_all;
    bool search_box = true;  // false: the page never shows one
  };

  SearchStandIn() : SearchStandIn(Options{}) {}
  explicit SearchStandIn(Options options);

  // The top page, for HARVESTDESK_SEARCH_BASE_URL.
  std::string base_url() const { return server_.origin(); }
  // The address the refusing links point to.
  const std::string& refused_url() const { return refused_url_; }
  FixtureServer& server() { return server_; }

 private:
  FixtureServer server_;
  std::string refused_url_;
};

}  // namespace testsupport
