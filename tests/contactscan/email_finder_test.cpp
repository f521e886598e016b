#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utils/contactscan/contactscan.hpp"

namespace {

using utils::contactscan::find_emails;
using List = std::vector<std::string>;

// The name becomes the test suffix, and PrintTo prints it so that failures show the name instead
// of the whole text.
struct EmailCase {
  const char* name;
  std::string text;
  List expected;
  friend void PrintTo(const EmailCase& c, std::ostream* os) { *os << c.name; }
};

class FindEmails : public testing::TestWithParam<EmailCase> {};

TEST_P(FindEmails, FindsWhatTheTextHolds) {
  EXPECT_EQ(find_emails(GetParam().text), GetParam().expected) << GetParam().text;
}

// Mailto addresses and addresses in plain text share one first-seen order. The x from the href
// therefore comes first, and the later plain x is dropped as a repeat. Encoded data too short to
// decode yields nothing rather than an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindEmails,
    testing::Values(
        EmailCase{"InJapaneseText", "連絡先: info@example.co.jp まで", {"info@example.co.jp"}},
        EmailCase{"GluedToJapanese", "info@example.comまでご連絡ください", {"info@example.com"}},
        EmailCase{"CaseKept", "Mail: Info@Example.COM.", {"Info@Example.COM"}},
        EmailCase{
            "LeadingDotsLeftOut", "...sales@mail.example.co.uk;", {"sales@mail.example.co.uk"}},
        EmailCase{"InternationalisedTld", "info@example.xn--q9jyb4c", {"info@example.xn--q9jyb4c"}},
        EmailCase{"ImageName", R"(<img src="/img/logo@2x.png" srcset="a@3x.webp 3x">)", {}},
        EmailCase{"FileExtensionThatIsATld", "backup@site.zip movie@clip.mov", {}},
        EmailCase{"UnknownTld", "user@example.invalidtld user@example.c", {}},
        EmailCase{"LetterOrDigitAfterTld", "user@example.com2 user@example.comx", {}},
        EmailCase{"NotAddresses", "@media screen; npm/pkg@1.2.3/dist; @handle; a@b", {}},
        EmailCase{"Empty", "", {}},
        EmailCase{"RepeatsOnceInFirstOrder",
                  "b@example.com, a@example.com, b@example.com",
                  {"b@example.com", "a@example.com"}},
        EmailCase{"LetterCaseVariantsBothKept",
                  "A@example.com a@example.com",
                  {"A@example.com", "a@example.com"}},
        EmailCase{"MailtoPercentDecoded",
                  R"(<a href="mailto:%69nfo%40example.org?subject=Hi%20there">write</a>)",
                  {"info@example.org"}},
        EmailCase{"MailtoEncodedBlankNotGlued",
                  R"(<a href="mailto:%20info@example.com">)",
                  {"info@example.com"}},
        EmailCase{"MailtoSeveralRecipients",
                  R"(<a href='MAILTO:sales@example.net,support@example.net'>)",
                  {"sales@example.net", "support@example.net"}},
        EmailCase{"MailtoAndTextInPageOrder",
                  R"(<a href="mailto:x@example.com">y@example.com</a> x@example.com)",
                  {"x@example.com", "y@example.com"}},
        EmailCase{
            "ProtectedAttribute",
            R"(<span class="__cf_email__" data-cfemail="5a33343c351a3f223b372a363f74302a">[email&#160;protected]</span>)",
            {"info@example.jp"}},
        EmailCase{
            "ProtectedLink",
            R"(<p>a@example.com</p><a href="/cdn-cgi/l/email-protection#3c4f5d50594f7c59445d514c5059125f5351">)",
            {"a@example.com", "sales@example.com"}},
        EmailCase{"ProtectedGarbageIgnored", R"(<span data-cfemail="12">x</span>)", {}}),
    [](const testing::TestParamInfo<EmailCase>& info) { return info.param.name; });

}  // namespace
