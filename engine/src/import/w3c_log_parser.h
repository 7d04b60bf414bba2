// The W3C extended log layout: directive lines beginning with "#" ("#Software:", "#Version:",
// "#Date:", "#Fields:" ...) and data lines whose values stand in the order the last "#Fields"
// directive names them, separated by blanks (or by TABs when the line holds one; a value may
// be quoted, a doubled quote standing for one).
//
// The fields read, by name (any order, any subset, names compared without case; others are
// passed over):
//   date, time             the time of the request, in UTC, made local with the engine's
//                          TimeBias; without a date field the day is the last #Date's
//   c-ip                   IP                 cs-username     User_Name
//   cs-method              Request_Type       cs-uri-stem     URL
//   cs-uri-query           Application_Argument (as the comma layout keeps a query)
//   sc-status              HTTPStatus         sc-bytes        Bytes
//   time-taken             Delay, from milliseconds
//   s-ip                   Domain; cs-host stands in when the line has no s-ip
//   cs(User-Agent)         Client, "+" read as a blank
//   cs(Referer)            Source_URL         cs(Cookie)      Cookie
//   s-sitename             a line of a site name other than the web service ("W3SVC" with or
//                          without its number) is a line of another service
// A value "-" is no value. A "#Fields" directive in mid-file (the server started again with
// other fields) changes the reading from the next line on. A data line with fewer values than
// the fields named, or before any "#Fields", cannot be read.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datetime.h"
#include "import/log_line_parser.h"

namespace orvasta {

class W3cLogParser : public LogLineParser {
public:
    W3cLogParser();

    bool parse(ImportRun& run, std::string_view line, LogRequest& request) override;
    // Takes in the directives before `position`.
    void catchUp(const ReadBytesAt& read, std::int64_t dataStart, std::int64_t position) override;

    // Whether the line is one of the directives by which a W3C extended log is known:
    // "#Software:", "#Version:", "#Date:" or "#Fields:" (without regard to case).
    static bool isKnownDirective(std::string_view line);

    enum class Field {
        Other,
        Date,
        Time,
        ClientIp,
        UserName,
        Method,
        UriStem,
        UriQuery,
        Status,
        Bytes,
        TimeTaken,
        ServerIp,
        Host,
        SiteName,
        UserAgent,
        Referrer,
        Cookie,
        Count,
    };

private:
    void takeDirective(std::string_view line);
    // False for a line of another service.
    bool readFields(std::string_view line, LogRequest& r, std::int16_t timeBias);
    // The values of a data line into m_values.
    void splitValues(std::string_view line);

    std::vector<Field> m_fields;
    bool m_hasFields = false;
    std::optional<sestral::CivilTime> m_day;  // the day of the last #Date directive
    std::vector<std::string_view> m_values;
    std::deque<std::string> m_unquoted;  // values whose doubled quotes were undone
};

}  // namespace orvasta
