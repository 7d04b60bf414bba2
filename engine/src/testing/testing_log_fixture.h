// Test support: small log databases filled request by request, with the lookup rows and
// the date and hour keys written as the log import writes them, and the test engine with a
// run on the file for the report queries.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datetime.h"
#include "db/database.h"
#include "db/date_text.h"
#include "testing/log_database.h"
#include "testing/temp_dir.h"
#include "testing/test_engine.h"
#include "vbdate.h"
#include "vbformat.h"

namespace orvasta::test {

// One request. Empty texts are "no value" (id -1 in Stats).
struct Request {
    std::string date = "1997-06-11 10:00:00";
    std::string url = "/index.htm";
    std::string type = "Page";  // object type
    std::string ip = "10.0.0.1";
    std::string siteName;   // the visitor's host name; the address when empty
    std::string extension;  // the visitor's top-level domain (Org)
    std::string siteGroup;  // Visitor_Site_Group
    std::string dateAdded;  // first seen; the request's date when empty
    std::string directory;
    std::string urlGroup;  // iURL.GroupName
    std::string referrer;  // Source_URL "http://site/path"
    std::string agent, browser, os;
    std::string cookie, user, domain, realm, redirect, application, argument, argumentGroup;
    std::vector<std::pair<std::string, std::string>> parameters;  // name, value
    int status = 200;
    std::int64_t bytes = 100;
    double delay = 0;
    std::optional<std::int64_t> session;
    bool entry = false;
    std::optional<std::int64_t> timeViewed;
};

class LogFixture {
public:
    // firstDayOfWeek as the run's FirstDayOfWeek (0 Sunday): the weekday keys count from it.
    explicit LogFixture(std::string path, int firstDayOfWeek = 0)
        : m_path(std::move(path)), m_firstDay(firstDayOfWeek + 1), m_db(sestral::test::createLogDatabase(m_path)) {}

    sestral::db::Database& db() { return m_db; }
    const std::string& path() const { return m_path; }

    std::int64_t add(const Request& r) {
        using sestral::db::Statement;
        const orvasta::DateTime t = *sestral::db::parseDateText(r.date);
        const std::int64_t dateInfo = dateInfoId(t);
        const std::int64_t hour = hourId(t);
        const std::int64_t ip = ipId(r, t);
        const std::int64_t url = lookup("iURL", "URL", r.url, {{"GroupName", nullable(r.urlGroup)}});
        const std::int64_t source = sourceId(r.referrer);
        const std::int64_t client = lookup("iClient", "Client", r.agent,
                                           {{"Browser", nullable(r.browser)}, {"Operating_System", nullable(r.os)}});
        const std::int64_t argument = lookup("iApplicationArgument", "Application_Argument", r.argument,
                                             {{"Application_Arg_Group", nullable(r.argumentGroup)}});
        Statement st = m_db.prepare(
            "INSERT INTO Stats (Date, IPid, DomainID, RealmID, UserNameID, RequestTypeID, URLID, ObjectTypeID, "
            "DirectoryID, SourceID, EmailNameID, CookieID, ClientID, HTTPStatus, Bytes, Delay, ApplicationID, "
            "ApplicationArgumentID, RedirectID, DateInfoID, HourID, Session, EntryPage, TimeViewed) VALUES "
            "(?, ?, ?, ?, ?, -1, ?, ?, ?, ?, -1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        int i = 1;
        st.bind(i++, t);
        st.bind(i++, ip);
        st.bind(i++, lookup("iDomain", "Domain", r.domain));
        st.bind(i++, lookup("iRealm", "Realm", r.realm));
        st.bind(i++, lookup("iUserName", "User_Name", r.user));
        st.bind(i++, url);
        st.bind(i++, lookup("iObjectType", "Object_Type", r.type));
        st.bind(i++, lookup("iDirectory", "Directory", r.directory));
        st.bind(i++, source);
        st.bind(i++, lookup("iCookie", "Cookie", r.cookie));
        st.bind(i++, client);
        st.bind(i++, r.status);
        st.bind(i++, r.bytes);
        st.bind(i++, r.delay);
        st.bind(i++, lookup("iApplication", "Application", r.application));
        st.bind(i++, argument);
        st.bind(i++, lookup("iRedirect", "Redirect", r.redirect));
        st.bind(i++, dateInfo);
        st.bind(i++, hour);
        st.bind(i++, r.session ? Value(*r.session) : Value::null());
        st.bind(i++, r.entry);
        st.bind(i++, r.timeViewed ? Value(*r.timeViewed) : Value::null());
        st.execute();
        const std::int64_t id = m_db.lastInsertId();
        for (const auto& [name, value] : r.parameters) {
            const std::int64_t param = lookup("iParameterNames", "Parameter", name);
            m_db.exec("INSERT INTO iParameters (ID, ParamID, ParamValue) VALUES (?, ?, ?)", {id, param, value});
        }
        return id;
    }

    void addOrg(const std::string& extension, const std::string& country, const std::string& region,
                const std::string& organization) {
        m_db.exec("INSERT INTO Org (Extension, Country, Region, Organization) VALUES (?, ?, ?, ?)",
                  {extension, country, region, organization});
    }

    // The id of a lookup value, made when missing; -1 for the empty text.
    std::int64_t lookup(const std::string& table, const std::string& key, const std::string& value,
                        const std::vector<std::pair<std::string, Value>>& extra = {}) {
        if (value.empty()) return -1;
        const std::string cacheKey = table + "\n" + value;
        if (auto it = m_ids.find(cacheKey); it != m_ids.end()) return it->second;
        std::string columns = key;
        std::string marks = "?";
        std::vector<Value> params{Value(value)};
        for (const auto& [name, v] : extra) {
            columns += ", " + name;
            marks += ", ?";
            params.push_back(v);
        }
        m_db.exec("INSERT INTO " + table + " (" + columns + ") VALUES (" + marks + ")", params);
        return m_ids[cacheKey] = m_db.lastInsertId();
    }

    // The keys of the date and hour tables as the import writes them.
    std::string dayKey(orvasta::DateTime t) const { return sestral::vbFormatDate(t, "mm/dd/yy"); }

private:
    static Value nullable(const std::string& s) { return s.empty() ? Value::null() : Value(s); }

    std::int64_t dateInfoId(orvasta::DateTime t) {
        const std::string day = dayKey(t);
        const std::string year = sestral::vbFormatDate(t, "yyyy");
        const std::string week = sestral::vbFormatNumber(std::int64_t{sestral::weekOfYear(t, m_firstDay)}, "0#");
        return lookup("iDateInfo", "Day", day,
                      {{"Year", Value(year)},
                       {"Month", Value(sestral::vbFormatDate(t, "mm"))},
                       {"Week", Value(week)},
                       {"Day_of_Month", Value(sestral::vbFormatDate(t, "dd"))},
                       {"Day_of_Week", Value(sestral::vbFormatDate(t, "w - dddd", m_firstDay))},
                       {"Year_and_Month", Value(year + " " + sestral::vbFormatDate(t, "mm"))},
                       {"Year_and_Week", Value(year + " " + week)}});
    }

    std::int64_t hourId(orvasta::DateTime t) {
        const std::string hour = sestral::vbFormatDate(t, "hh");
        return lookup("iHour", "Year_and_Hour", dayKey(t) + " " + hour, {{"Hour", Value(hour)}});
    }

    std::int64_t ipId(const Request& r, orvasta::DateTime t) {
        const std::string added = r.dateAdded.empty() ? sestral::db::formatDateText(t) : r.dateAdded;
        return lookup("iIP", "IP", r.ip,
                      {{"Site_Name", Value(r.siteName.empty() ? r.ip : r.siteName)},
                       {"Extension", nullable(r.extension)},
                       {"Visitor_Site_Group", nullable(r.siteGroup)},
                       {"DateAdded", Value(*sestral::db::parseDateText(added))}});
    }

    std::int64_t sourceId(const std::string& referrer) {
        if (referrer.empty()) return -1;
        std::string rest = referrer.substr(referrer.find("://") == std::string::npos ? 0 : referrer.find("://") + 3);
        const std::size_t slash = rest.find('/');
        const std::string site = rest.substr(0, slash);
        const std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
        return lookup("iSource", "Source_URL", referrer, {{"Source_Site", Value(site)}, {"Source_Path", Value(path)}});
    }

    std::string m_path;
    int m_firstDay;
    sestral::db::Database m_db;
    std::map<std::string, std::int64_t> m_ids;
};

// Seven requests in four visits of three visitors, over New Year 1997/98:
//   s1  A  12/29/97 10:00 /index.htm (entry, from a search), /logo.gif, /docs/a.htm (exit)
//   s4  A  12/30/97 08:00 /index.htm (a single-page visit)
//   s2  B  01/02/98 09:00 /index.htm (a single-page visit, cookie c1)
//   s3  C  01/02/98 15:00 /docs/a.htm (entry, from a search), /docs/b.htm (cookie c2, user joe)
// A and C are .com visitors with Netscape on Windows and MSIE on a Mac, B is German with MSIE on
// Windows; /docs/ pages are in the URL group "Docs"; the last request redirects elsewhere.
inline void addSampleVisits(LogFixture& fixture) {
    fixture.addOrg("com", "Commercial", "North America", "Commercial");
    fixture.addOrg("de", "Germany", "Europe", "Country");
    auto visitorA = [](Request r) {
        r.ip = "10.0.0.1";
        r.siteName = "a.example";
        r.extension = "com";
        r.agent = "Mozilla/3.0 (Win95)";
        r.browser = "Netscape";
        r.os = "Windows";
        return r;
    };
    auto visitorC = [](Request r) {
        r.ip = "10.0.0.3";
        r.siteName = "c.example";
        r.extension = "com";
        r.agent = "MSIE 4.0 (Mac)";
        r.browser = "MSIE";
        r.os = "Mac";
        r.cookie = "c2";
        r.user = "joe";
        r.dateAdded = "1998-01-02 15:00:00";
        return r;
    };
    Request r;
    r = visitorA({});
    r.date = "1997-12-29 10:00:00";
    r.url = "/index.htm";
    r.directory = "/";
    r.session = 1;
    r.entry = true;
    r.timeViewed = 60;
    r.bytes = 1000;
    r.referrer = "http://www.search.com/q";
    fixture.add(r);
    r = visitorA({});
    r.date = "1997-12-29 10:01:00";
    r.url = "/logo.gif";
    r.type = "Graphic";
    r.directory = "/";
    r.session = 1;
    r.timeViewed = 10;
    r.bytes = 500;
    r.referrer = "http://mysite/index.htm";
    fixture.add(r);
    r = visitorA({});
    r.date = "1997-12-29 10:01:10";
    r.url = "/docs/a.htm";
    r.urlGroup = "Docs";
    r.directory = "/docs/";
    r.session = 1;
    r.bytes = 2000;
    r.delay = 0.5;
    r.referrer = "http://mysite/index.htm";
    fixture.add(r);
    r = visitorA({});
    r.date = "1997-12-30 08:00:00";
    r.url = "/index.htm";
    r.directory = "/";
    r.session = 4;
    r.entry = true;
    r.bytes = 1000;
    fixture.add(r);
    r = {};
    r.date = "1998-01-02 09:00:00";
    r.ip = "10.0.0.2";
    r.siteName = "b.example";
    r.extension = "de";
    r.agent = "MSIE 4.0 (Windows)";
    r.browser = "MSIE";
    r.os = "Windows";
    r.cookie = "c1";
    r.url = "/index.htm";
    r.directory = "/";
    r.session = 2;
    r.entry = true;
    r.bytes = 1000;
    fixture.add(r);
    r = visitorC({});
    r.date = "1998-01-02 15:00:00";
    r.url = "/docs/a.htm";
    r.urlGroup = "Docs";
    r.directory = "/docs/";
    r.session = 3;
    r.entry = true;
    r.timeViewed = 30;
    r.bytes = 2000;
    r.referrer = "http://www.search.com/q";
    r.argument = "q=x";
    r.argumentGroup = "Queries";
    r.parameters = {{"q", "x"}};
    fixture.add(r);
    r = visitorC({});
    r.date = "1998-01-02 15:00:30";
    r.url = "/docs/b.htm";
    r.urlGroup = "Docs";
    r.directory = "/docs/";
    r.session = 3;
    r.bytes = 3000;
    r.referrer = "http://mysite/docs/a.htm";
    r.redirect = "http://elsewhere/x";
    fixture.add(r);
}

// The test engine and a run on a fixture file, as a report run would have it after
// BeginReport: every output off but the graph, period SinceInception.
struct ReportRig : TestEngine {
    explicit ReportRig(const std::string& databasePath, orvasta::DateTime now = sestral::makeDateTime(1997, 6, 11, 12))
        : TestEngine(now), run(newRun()) {
        run->DatabaseFile = databasePath;
        run->UseFormatSettings = true;
        run->TimePeriod = "SinceInception";
        run->OutputGraph = true;
        run->ShowHits = true;
        run->Grouping = "Totals";
        run->IncludePages = run->IncludeGraphics = run->IncludeAudio = run->IncludeVideo = true;
        run->IncludeApplications = run->IncludeJava = run->IncludeDownloads = run->IncludeOther = true;
        run->IncludeErrors = true;
        run->AssumeOneGroup = true;
        run->Sort = "Hits";
    }

    std::unique_ptr<ReportRun> run;
};

}  // namespace orvasta::test
