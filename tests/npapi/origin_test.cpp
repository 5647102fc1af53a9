// The page-origin check: only pages served by the bank's host or its subdomains may open
// the card; the domain's text elsewhere in a URL never counts.
#include <gtest/gtest.h>

#include "core/page_origin.h"
#include "core/script.h"
#include "platform/virtual_pcsc.h"

namespace quilta::npapi {
namespace {

constexpr char kDomain[] = "bank.example";

bool Passes(const char* url) { return CheckPageOrigin(std::string(url), kDomain); }

TEST(PageOrigin, BankHostAndItsSubdomainsPass) {
  EXPECT_TRUE(Passes("https://bank.example/"));
  EXPECT_TRUE(Passes("https://bank.example"));
  EXPECT_TRUE(Passes("https://bank.example/atm/login.html?x=1#top"));
  EXPECT_TRUE(Passes("http://bank.example/atm"));
  EXPECT_TRUE(Passes("https://www.bank.example/atm"));
  EXPECT_TRUE(Passes("https://a.b.bank.example/"));
  EXPECT_TRUE(Passes("https://bank.example:8443/atm"));
  EXPECT_TRUE(Passes("https://bank.example./atm"));  // fully qualified form of the same host
}

TEST(PageOrigin, HostIsComparedWithoutRegardToCase) {
  EXPECT_TRUE(Passes("https://BANK.EXAMPLE/atm"));
  EXPECT_TRUE(Passes("HTTPS://Www.Bank.Example/"));
  EXPECT_TRUE(CheckPageOrigin(std::string("https://www.bank.example/"), "Bank.Example"));
}

TEST(PageOrigin, DomainTextOutsideTheHostFails) {
  EXPECT_FALSE(Passes("https://evil.test/?next=bank.example"));
  EXPECT_FALSE(Passes("https://evil.test/bank.example/atm"));
  EXPECT_FALSE(Passes("https://evil.test/#bank.example"));
  EXPECT_FALSE(Passes("https://bank.example.evil.test/"));
  EXPECT_FALSE(Passes("https://evilbank.example/"));  // not a subdomain: no dot before it
  EXPECT_FALSE(Passes("https://bank.examples/"));
  EXPECT_FALSE(Passes("https://evil.test:443/bank.example"));
}

// A bank may configure a host rather than its parent domain: neither the parent nor the
// parent's other hosts pass then.
TEST(PageOrigin, ADeeperDomainAdmitsNeitherItsParentNorItsSiblings) {
  constexpr char kHost[] = "webatm.bank.test";
  EXPECT_TRUE(CheckPageOrigin(std::string("https://webatm.bank.test/atm"), kHost));
  EXPECT_TRUE(CheckPageOrigin(std::string("https://a.webatm.bank.test/"), kHost));
  EXPECT_FALSE(CheckPageOrigin(std::string("https://bank.test/"), kHost));
  EXPECT_FALSE(CheckPageOrigin(std::string("https://www.bank.test/"), kHost));
  EXPECT_FALSE(CheckPageOrigin(std::string("https://test/"), kHost));
}

TEST(PageOrigin, UserInformationIsNotTheHost) {
  EXPECT_FALSE(Passes("https://bank.example@evil.test/"));
  EXPECT_FALSE(Passes("https://bank.example:pw@evil.test/atm"));
  EXPECT_FALSE(Passes("https://a@bank.example@evil.test/"));
  EXPECT_TRUE(Passes("https://user:pw@bank.example/atm"));
  // A backslash ends the authority in browsers, so the host here is evil.test.
  EXPECT_FALSE(Passes("https://evil.test\\@bank.example/"));
  // So do '?', '#' and '/': what follows is query, fragment or path.
  EXPECT_FALSE(Passes("https://evil.test?@bank.example/"));
  EXPECT_FALSE(Passes("https://evil.test#@bank.example/"));
  EXPECT_FALSE(Passes("https://evil.test/@bank.example"));
  EXPECT_FALSE(Passes("https://bank.example:443@evil.test/"));
}

TEST(PageOrigin, UrlsWithoutAWebHostFail) {
  EXPECT_FALSE(CheckPageOrigin(std::nullopt, kDomain));
  EXPECT_FALSE(Passes(""));
  EXPECT_FALSE(Passes("about:blank"));
  EXPECT_FALSE(Passes("file:///home/user/bank.example/atm.html"));
  EXPECT_FALSE(Passes("file://bank.example/share/atm.html"));
  EXPECT_FALSE(Passes("data:text/html,bank.example"));
  EXPECT_FALSE(Passes("javascript:'https://bank.example/'"));
  EXPECT_FALSE(Passes("bank.example"));
  EXPECT_FALSE(Passes("https:///bank.example"));
  EXPECT_FALSE(Passes("https://[::1]/bank.example"));
}

TEST(PageOrigin, MalformedHostsFail) {
  EXPECT_FALSE(Passes("https://bank.example:80x/"));
  EXPECT_FALSE(Passes("https://ev%69l.bank.example/"));
  EXPECT_FALSE(CheckPageOrigin(std::string("https://evil\0.bank.example/", 27), kDomain));
  EXPECT_FALSE(Passes("https://..bank.example/"));
  EXPECT_FALSE(Passes("https:// bank.example/"));
}

// Hosts that look like the bank's to a person but are other names: letters from other
// scripts, full-width forms, other full stops, invisible characters, and the punycode forms
// such names travel in. A punycode label below the bank's own domain is the bank's.
TEST(PageOrigin, LookAlikeHostsFail) {
  EXPECT_FALSE(Passes("https://bank.ex\xD0\xB0mple/"));            // Cyrillic a
  EXPECT_FALSE(Passes("https://b\xD0\xB0nk.example/"));
  EXPECT_FALSE(Passes("https://\xEF\xBD\x82" "ank.example/"));         // full-width b
  EXPECT_FALSE(Passes("https://bank\xE3\x80\x82" "example/"));      // ideographic full stop
  EXPECT_FALSE(Passes("https://bank.example\xE2\x80\x8B/"));        // zero-width space
  EXPECT_FALSE(Passes("https://www.bank.example\xEF\xBC\x8E" "evil.test/"));  // full-width dot
  EXPECT_FALSE(Passes("https://xn--bnk-sna.example/"));
  EXPECT_FALSE(Passes("https://bank.xn--exmple-cua/"));
  EXPECT_FALSE(Passes("https://xn--bank-exmple-xyz.example/"));
  EXPECT_TRUE(Passes("https://www.xn--bnk-sna.bank.example/"));
}

// The script layer itself keeps the ActiveX-only methods off the other surfaces, whatever a
// binding hands it: nothing runs, no card call, ErrorInfo untouched.
TEST(ScriptSurface, AMethodTheSurfaceLacksRunsNothing) {
  CAtmCore core;
  platform::VirtualPcsc pcsc;
  core.channel.pcsc = &pcsc;
  const ScriptValue pin = ScriptValue::OfText(AsciiText("1234"));
  for (Surface surface : {Surface::Npapi, Surface::NativeMessaging}) {
    ScriptLayer layer(core, surface);
    for (Method m : {Method::DoAccessibleInquiryTAC, Method::DoAccessibleTransferTAC}) {
      EXPECT_EQ(layer.Invoke(m, {&pin, 1}, std::string("https://bank.example/")).kind,
                ScriptValue::Kind::Void);
    }
  }
  EXPECT_TRUE(pcsc.Log().empty());
  EXPECT_EQ(core.errorText(), "");
  // The ActiveX control has them.
  ScriptLayer activex(core, Surface::ActiveX);
  EXPECT_EQ(activex.Invoke(Method::DoAccessibleInquiryTAC, {&pin, 1}, std::nullopt).kind,
            ScriptValue::Kind::Int);
}

TEST(PageOrigin, AnEmptyDomainLetsNothingThrough) {
  EXPECT_FALSE(CheckPageOrigin(std::string("https://bank.example/"), ""));
}

}  // namespace
}  // namespace quilta::npapi
