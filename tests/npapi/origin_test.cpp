// The page-origin check: only pages served by the bank's host or its subdomains may open
// the card; the domain's text elsewhere in a URL never counts.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/page_origin.h"
#include "core/atm_core.h"
#include "core/script.h"
#include "testsupport/virtual_pcsc.h"
#include "quilta_config.h"
#include "sim/fisc_card.h"
#include "sim/profile.h"
#include "ui/dialogs.h"
#include "testsupport/scripted_customer.h"

namespace quilta::npapi {
namespace {

constexpr char kDomain[] = "bank.example";

bool Passes(const char* url) { return CheckPageOrigin(std::string(url), kDomain); }

TEST(PageOrigin, BankHostAndItsSubdomainsPass) {
  EXPECT_TRUE(Passes("https://bank.example/"));
  EXPECT_TRUE(Passes("https://bank.example"));
  EXPECT_TRUE(Passes("https://bank.example/atm/login.html?x=1#top"));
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

// Plain http can be read and changed on its way: only a test rig's build admits it.
TEST(PageOrigin, PlainHttpPassesOnlyWhereTheBuildAllowsIt) {
  EXPECT_FALSE(Passes("http://bank.example/atm"));
  EXPECT_FALSE(Passes("HTTP://bank.example/atm"));
  EXPECT_FALSE(Passes("ws://bank.example/atm"));
  EXPECT_TRUE(CheckPageOrigin(std::string("http://bank.example/atm"), kDomain, Schemes::HttpAndHttps));
  EXPECT_FALSE(CheckPageOrigin(std::string("ftp://bank.example/"), kDomain, Schemes::HttpAndHttps));
  EXPECT_EQ(IsBankPage(std::string("http://") + config::kBankDomain + "/"), config::kAllowPlainHttp);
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

// The script layer itself keeps the ActiveX-only methods off the other surfaces, and the
// vtable-only one off every name, whatever a binding hands it: nothing runs, no card call,
// ErrorInfo untouched.
TEST(ScriptSurface, AMethodTheSurfaceLacksRunsNothing) {
  CAtmCore core;
  platform::VirtualPcsc pcsc;
  core.channel().pcsc = &pcsc;
  const ScriptValue pin = ScriptValue::OfText(AsciiText("1234"));
  const std::string bank = std::string("https://") + config::kBankDomain + "/";
  for (Surface surface : {Surface::Npapi, Surface::NativeMessaging}) {
    ScriptLayer layer(core, surface, bank);
    for (Method m : {Method::DoAccessibleInquiryTAC, Method::DoAccessibleTransferTAC,
                     Method::DoPolicyLoanTransferTAC}) {
      EXPECT_EQ(layer.Invoke(m, {&pin, 1}).kind, ScriptValue::Kind::Void);
      EXPECT_EQ(layer.Invoke(m, {&pin, 1}, Entry::Vtable).kind, ScriptValue::Kind::Void);
    }
  }
  ScriptLayer activex(core, Surface::ActiveX, bank);
  EXPECT_FALSE(FindMember("DoPolicyLoanTransferTAC", Surface::ActiveX));
  EXPECT_EQ(activex.Invoke(Method::DoPolicyLoanTransferTAC, {&pin, 1}).kind,
            ScriptValue::Kind::Void);
  EXPECT_TRUE(pcsc.Log().empty());
  EXPECT_EQ(core.errorText(), "");
  // The ActiveX control has them: the policy-loan transfer through its vtable only.
  EXPECT_EQ(activex.Invoke(Method::DoAccessibleInquiryTAC, {&pin, 1}).kind,
            ScriptValue::Kind::Int);
  EXPECT_EQ(activex.Invoke(Method::DoPolicyLoanTransferTAC, {&pin, 1}, Entry::Vtable).kind,
            ScriptValue::Kind::Int);
}

// Each script object is judged by its own page: on a page that is not an https page of the
// bank's domain it answers GetComVersion and nothing else, whatever the other objects of the
// process did. Nothing it does reaches PC/SC, a dialog, ErrorInfo or a property, also while
// the bank's page has the card open.
TEST(ScriptSurface, AnObjectOffTheBanksPagesReachesOnlyTheVersion) {
  const std::string domain = config::kBankDomain;
  struct Page {
    std::optional<std::string> url;
    bool bank;
  };
  const std::vector<Page> pages = {
      {"https://" + domain + "/atm/?" + std::string(4000, 'q'), true},  // a long query too
      {"https://www." + domain + "/atm/", true},
      {"http://" + domain + "/atm/", config::kAllowPlainHttp},
      {"https://" + domain + ".evil.test/?u=https://" + domain + "/", false},
      {"file:///home/user/" + domain + "/atm.html", false},
      {"about:blank", false},
      {std::nullopt, false},  // no page: a control without a site, a script host
  };
  const ScriptValue pin = ScriptValue::OfText(AsciiText("1234"));
  for (Surface surface : {Surface::Npapi, Surface::ActiveX, Surface::NativeMessaging}) {
    for (const Page& page : pages) {
      SCOPED_TRACE(page.url.value_or("(none)"));
      CAtmCore core;
      platform::VirtualPcsc pcsc;
      platform::VirtualSleeper sleeper;
      core.channel().pcsc = &pcsc;
      core.channel().sleeper = &sleeper;
      core.InstallDialogs();
      ui::ScriptedCustomer person;
      ui::ScopedDialogEnv scripted{&person};
      // The bank's page has the reader chosen and the card open.
      ScriptLayer bankPage(core, surface, "https://" + domain + "/atm/");
      pcsc.AddReader("Virtual PCD 00 00");
      pcsc.InsertCard("Virtual PCD 00 00", std::make_shared<sim::FiscCard>(sim::DefaultProfile()));
      ASSERT_TRUE(bankPage.Set(Prop::ReaderName, ScriptValue::OfText(AsciiText("Virtual PCD 00 00"))));
      ASSERT_EQ(bankPage.Invoke(Method::ConnectDriver, {}).i, 0);
      ASSERT_EQ(bankPage.Invoke(Method::ConnectCard, {}).i, 0);
      pcsc.ClearLog();
      const std::string errorBefore = core.errorText();
      const Text cardNo = core.props().TextOf(Prop::CardNo);

      ScriptLayer layer(core, surface, page.url);
      EXPECT_EQ(layer.OnBankPage(), page.bank);
      EXPECT_EQ(layer.Invoke(Method::GetComVersion, {}).text, u"1,0,0,1");
      const int32_t refused = status::kUrlNotSupported;
      for (Method m : {Method::ReadBasicData, Method::VerifyPIN, Method::DoInput,
                       Method::DisconnectCard, Method::ConnectCard}) {
        const ScriptValue r = layer.Invoke(m, {&pin, 1});
        if (!page.bank) EXPECT_EQ(r.i, refused) << Info(m).name;
        else EXPECT_NE(r.i, refused) << Info(m).name;
        if (m == Method::VerifyPIN && page.bank) break;  // the rest is the bank page's own
      }
      const std::optional<ScriptValue> read = layer.Get(Prop::CardNo);
      const bool written = layer.Set(Prop::ReaderName, ScriptValue::OfText(AsciiText("other")));
      if (page.bank) {
        EXPECT_EQ(read->kind, ScriptValue::Kind::Text);
        EXPECT_TRUE(written);
        continue;
      }
      EXPECT_EQ(read->kind, ScriptValue::Kind::Void);
      EXPECT_EQ(layer.Get(Prop::SessionKey)->kind, ScriptValue::Kind::Void);
      EXPECT_FALSE(written);
      EXPECT_FALSE(layer.Set(Prop::ReaderType, ScriptValue::OfInt(2)));
      EXPECT_TRUE(pcsc.Log().empty()) << "a card call";
      EXPECT_TRUE(person.Windows().empty()) << "a dialog";
      EXPECT_EQ(core.errorText(), errorBefore);
      EXPECT_EQ(core.props().TextOf(Prop::ReaderName), u"Virtual PCD 00 00");
      EXPECT_EQ(core.props().TextOf(Prop::CardNo), cardNo);
      EXPECT_NE(core.channel().handle, 0u) << "the bank page's card stays open";
    }
  }
}

TEST(PageOrigin, AnEmptyDomainLetsNothingThrough) {
  EXPECT_FALSE(CheckPageOrigin(std::string("https://bank.example/"), ""));
}

}  // namespace
}  // namespace quilta::npapi
