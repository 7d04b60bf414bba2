/*
 * Tests field substitution on a test engine with a fixed clock, a temporary log database and a
 * fake name resolver that stays installed for the fixture's life. Each case runs SubstituteFields
 * or SubstituteFileNameFields on a run whose title, element, period and domain are preset, and
 * compares the whole output. The expected strings therefore show the date formatting, the
 * case-blind name matching and the at-sign scanning rules together.
 */
#include "run/substitute.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "datetime.h"
#include "testing/log_database.h"
#include "testing/temp_dir.h"
#include "testing/test_engine.h"
#include "testing/testing_dns.h"
#include "vbformat.h"

namespace orvasta {
namespace {

using sestral::makeDateTime;

class SubstituteTest : public ::testing::Test {
protected:
    // The clock reads 2024-03-05 14:07:09, which is what the date-format cases expect, for example
    // "02:07 PM".
    test::TestEngine engine{makeDateTime(2024, 3, 5, 14, 7, 9)};
    // The Domain fields look their entry up in the run's log database and the name service.
    sestral::test::TempDir dir;
    sestral::db::Database logDatabase = sestral::test::createLogDatabase(dir.file("log.qxd"));
    std::shared_ptr<test::FakeNameResolver> names = [] {
        auto f = std::make_shared<test::FakeNameResolver>();
        f->names = {{"10.0.0.1", "gw.example.net"}};
        f->addresses = {{"www.example.org", "192.0.2.1"}};
        return f;
    }();
    // Installs the fake resolver on the engine's services while the fixture lives; it is declared
    // after names, so it is built after it.
    test::ScopedNameResolver nameScope{engine.services(), names};
    std::unique_ptr<ReportRun> run = [this] {
        auto r = engine.newRun();
        r->DatabaseFile = dir.file("log.qxd");
        r->ReportTitle = "Weekly";
        r->ElementName = "Pages";
        r->TimePeriod = "LastMonth";
        r->TimePeriodFrom = Value(makeDateTime(2024, 2, 1));
        r->TimePeriodTo = Value(makeDateTime(2024, 2, 29));
        // The first entry is a name the resolver does not know, so both Domain and DomainIP come
        // back as the entry with its case kept.
        r->Domain = "www.Example.COM, 10.0.0.1";
        return r;
    }();
};

TEST_F(SubstituteTest, ReplacesEachFieldInTexts) {
    struct Case {
        const char* text;
        const char* result;
    };
    const Case cases[] = {
        {"", ""},
        {"a@b", "a@b"},
        {"@@", "@@"},
        {"@ReportTitle@", "Weekly"},
        {"Report: @reporttitle@ (@ElementName@)", "Report: Weekly (Pages)"},
        {"x@@ReportTitle@", "x@Weekly"},
        {"@ReportTitle@@ElementName@", "WeeklyPages"},
        {"@TimePeriod@", "LastMonth"},
        {"@TimePeriodFrom@ to @TimePeriodTo@", "Thursday, February 1, 2024 to Thursday, February 29, 2024"},
        {"@FirstDate@|@FirstDateAndTime@", "<!-- FirstDate -->|<!-- FirstDateAndTime -->"},
        {"@LastDate@|@LastDateAndTime@", "<!-- LastDate -->|<!-- LastDateAndTime -->"},
        {"@SectionNames@", "<!-- Section Names -->"},
        {"@Domain@ @DomainIP@", "www.Example.COM www.Example.COM"},
        {"@RootDomain@ @ShortDomain@", "Example.COM Example"},
        {"@yyyy@", "2024"},
        {"@yyyy-mm-dd@ @hh:nn AM/PM@", "2024-03-05 02:07 PM"},
        {"@Unknown@", "@Unknown@"},
        {"joe@a.com,ann@b.com", "joe@a.com,ann@b.com"},
        {"mail joe@a.com about @ReportTitle@", "mail joe@a.com about Weekly"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SubstituteFields(*run, c.text), c.result);
    }
}

TEST_F(SubstituteTest, DomainFieldsLookTheFirstEntryUp) {
    run->Domain = "10.0.0.1, 10.0.0.2";
    EXPECT_EQ(SubstituteFields(*run, "@Domain@|@DomainIP@|@ShortDomain@"), "gw.example.net|10.0.0.1|gw.example");
    EXPECT_EQ(sestral::valueToText(logDatabase.queryValue("SELECT Site_Name FROM iIP WHERE IP = '10.0.0.1'")),
              "gw.example.net")
        << "the name found is stored";
    run->Domain = "www.example.org";
    // A forward look-up supplies the address for a name.
    EXPECT_EQ(SubstituteFields(*run, "@Domain@|@DomainIP@"), "www.example.org|192.0.2.1");
    run->Domain = "10.9.9.9";
    EXPECT_EQ(SubstituteFields(*run, "[@Domain@|@DomainIP@]"), "[|10.9.9.9]") << "no name found";
}

TEST_F(SubstituteTest, InsertedValuesAreNotScannedAgain) {
    run->ReportTitle = "@yyyy@";
    // The title's own "@yyyy@" survives, while the template's one becomes the year.
    EXPECT_EQ(SubstituteFields(*run, "@ReportTitle@ @yyyy@"), "@yyyy@ 2024");
}

TEST_F(SubstituteTest, TheKeepFlagLeavesReportAndRangeFieldsForLater) {
    // With keep on, only ShortDomain and the date format are replaced.
    EXPECT_EQ(SubstituteFields(*run, "@ReportTitle@-@ElementName@-@TimePeriod@-@TimePeriodFrom@-@TimePeriodTo@"
                                     "-@FirstDate@-@FirstDateAndTime@-@LastDate@-@LastDateAndTime@-@SectionNames@"
                                     "-@ShortDomain@-@yyyy@",
                               true),
              "@ReportTitle@-@ElementName@-@TimePeriod@-@TimePeriodFrom@-@TimePeriodTo@"
              "-@FirstDate@-@FirstDateAndTime@-@LastDate@-@LastDateAndTime@-@SectionNames@"
              "-Example-2024");
}

TEST_F(SubstituteTest, ValuesInFileNamesCannotLeaveTheirFolder) {
    struct Case {
        const char* domain;
        const char* name;
        const char* result;
    };
    // "../../etc/x" loses its slashes and both of its dot pairs, "m/d/yyyy" loses its slashes, and
    // a "." inserted twice makes a ".." that is broken; the template's "../" stays.
    const Case cases[] = {
        {"www.example.com", "out/@ShortDomain@-@yyyy-mm@.htm", "out/example-2024-03.htm"},
        {"../../etc/x", "out/@Domain@.htm", "out/______etc_x.htm"},
        {"a\\b\tc", "@Domain@.htm", "a_b_c.htm"},
        {"", "out/@m/d/yyyy@.htm", "out/3_5_2024.htm"},
        {"", "@ReportTitle@.htm", "@ReportTitle@.htm"},
        {".", "out/@DomainIP@@DomainIP@/x.htm", "out/__/x.htm"},
        {".", "out/@DomainIP@./x.htm", "out/_./x.htm"},
        {"a.", "../@DomainIP@.htm", "../a_.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run->Domain = c.domain;
        EXPECT_EQ(SubstituteFileNameFields(*run, c.name), c.result);
    }
    run->Domain = "../x";
    EXPECT_EQ(SubstituteFields(*run, "@Domain@"), "../x") << "texts keep the value as it is";
}

TEST(DateFormatName, IsMadeOnlyOfDateTokensAndSeparators) {
    // Accepted: mixed case, every AM/PM form, and separators such as "_", ":" and ", ".
    for (const char* name : {"yyyy", "YYYYMMDD", "yyyy-mm-dd", "dddd, mmmm d", "hh:nn AM/PM", "h:n:s a/p",
                             "ttttt", "q", "ww_w", "c", "hhnnAMPM"})
        EXPECT_TRUE(isDateFormatName(name)) << name;
    // Rejected: empty or separator-only names, runs that are too long, "tt", quotes, backslashes,
    // digits and non-ASCII bytes.
    for (const char* name : {"", "-", "a.com,ann", "Unknown", "yyyyy", "mmmmm", "tt", "yyyy\"x\"", "yyyy\\x",
                             "yyyy1", "d é"})
        EXPECT_FALSE(isDateFormatName(name)) << name;
}

}  // namespace
}  // namespace orvasta
