// A log layout given as the web server's own format line: the text of an Apache `LogFormat`
// (its % directives) or of an nginx `log_format` (its $ variables), compiled once into the
// fields of a line and the literal text between them, then used to read every line of a log
// into a LogRequest as the built-in layouts fill it.
//
// Reading a line: each piece of literal text must stand where the format puts it, and each
// field runs up to the literal text that follows it in the format, so a value may hold blanks
// ("0.012, 0.004"); the format's closing text must end the line, and a last field without one
// runs to its end. A literal that begins with a double quote is not matched by a quote the
// server escaped (\"). Fields written one against the other need a form that ends them: a
// path ends at its "?", a host at its "/", nginx's $is_args is a "?" or nothing. A separator
// beyond kMaxFieldPosition makes the line unreadable, as in the common layout, and so does a
// value no server writes where the format puts it: an address holding a blank, a status or
// size that is not a whole number (a log in another format than the one given).
//
// Values are trimmed of blanks, and nothing or "-" gives no value (the address excepted, kept
// as logged). The escapes the server writes for a quote and a backslash are undone (\" and \\;
// \x22 and \x5C under nginx's default escaping; none under escape=none); other escapes of
// control bytes stay as written, as in the built-in layouts.
//
// What each directive feeds (where several feed one field, the first named in the format wins):
//
//   field       Apache                               nginx
//   IP          %h, %a                               $remote_addr
//   Domain      %v, %V; else %l, as the common       $host, $server_name
//               layout stores it
//   User_Name   %u                                   $remote_user
//   Date        %t (its zone read over, as the       $time_local (the same); $time_iso8601,
//               common layout does)                  $msec (absolute: UTC made local with the
//                                                    engine's TimeBias, as the TAB layout does)
//   request     %r; or %m, %U with %q, %H            $request; or $request_method, $request_uri
//                                                    or $uri with $args, $server_protocol
//   HTTPStatus  %>s, %<s, %s                         $status
//   Bytes       %b, %B, %O                           $body_bytes_sent, $bytes_sent
//   Source_URL, Client, Cookie: %{Referer}i, %{User-Agent}i, %{Cookie}i;
//               $http_referer, $http_user_agent, $http_cookie
//   Delay       %D (microseconds), %T and            $request_time (seconds)
//               %{s|ms|us}T
//
// The request's parts are put together as %r would give them (the URL with "?" and its query),
// so the analysis splits the application's argument off as for the other layouts; the
// protocol is read over. X-Forwarded-For (%{X-Forwarded-For}i, $http_x_forwarded_for) is the
// client's address behind a proxy: its first entry, when that is an IPv4 or IPv6 address,
// takes the place of the address, wherever the format names it; "-", "unknown" and the like
// leave the proxy's address. Every other directive (%p, %I, $upstream_response_time, ...) is
// read as a field and skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/log_parser.h"
#include "model/log_request.h"

namespace orvasta {

struct ImportRun;

class LogFormatLine {
public:
    // Compiles a format line. The text may be the directive as it stands in the server's
    // configuration (`LogFormat "..." nickname`; `log_format name [escape=...] '...' '...';`),
    // its quoted text, or the bare format (nginx's optionally after its escape=...); nginx's is
    // told from Apache's by its $ variables. Nothing, with why in `error`, when the text
    // cannot read a log: no time, no request, a quote or brace not closed, two fields that
    // nothing tells apart, an unknown escape. The error shows the user's text escaped.
    static std::optional<LogFormatLine> compile(std::string_view text, std::string& error);

    // Parses one line into the request, which is cleared first, as ParseLogLine does for the
    // built-in layouts: true when the line is a request that is not excluded; request.Status
    // tells excluded and rejected lines apart and request.Reason says why a line was rejected.
    bool parse(ImportRun& run, std::string_view line, LogRequest& request) const;

    // The reading alone: the line's fields into the request (not cleared first), absolute times
    // made local with timeBias minutes. Throws LogLineError when the line does not fit.
    void read(std::string_view line, LogRequest& request, std::int16_t timeBias) const;

    bool isNginx() const { return m_nginx; }

private:
    // Where a field's value goes.
    enum class Field : std::uint8_t {
        Skip,
        Address,
        Forwarded,  // X-Forwarded-For
        Identity,   // %l
        User,
        Domain,
        TimeLocal,  // "10/Oct/2000:13:55:36 -0700", in brackets or not
        TimeIso,    // "2000-10-10T13:55:36-07:00"
        TimeEpoch,  // "971211336.123"
        Request,    // the request line
        Method,
        Path,
        PathAndQuery,
        Query,  // with its "?" or without
        Protocol,
        Status,
        Bytes,
        Referrer,
        Agent,
        Cookie,
        Delay,
    };
    // How a field ends when another field follows it with no text between them, and where
    // the search for the text that ends it begins.
    enum class Span : std::uint8_t {
        Plain,         // the text that follows it
        Bracketed,     // past its "]" first (%t holds a blank)
        Zoned,         // past its zone's blank first, when a blank follows ($time_local)
        Path,          // its "?"
        Host,          // its "/"
        QuestionMark,  // a "?" or nothing
    };
    enum class Escape : std::uint8_t { Backslash, Hex, None };

    struct Step {
        std::string after;  // the literal text that follows the field (the format's end after the last)
        Field field = Field::Skip;
        Span span = Span::Plain;
        double divisor = 1;  // a delay's units per second
        std::string name;  // the directive as written, for errors
    };
    struct Directive;
    struct LineParts;

    static Directive apacheDirective(std::string_view text, std::size_t& at, std::string& error);
    static Directive nginxVariable(std::string_view text, std::size_t& at);
    bool assignFields(std::string& error);
    std::size_t fieldEnd(std::string_view line, std::size_t i, std::size_t from, std::size_t& runEnd) const;
    void store(const Step& step, std::string_view value, LogRequest& r, LineParts& parts) const;
    void setText(OptText& field, std::string_view value) const;

    std::string m_head;  // the literal text in front of the first field
    std::vector<Step> m_steps;
    Escape m_escape = Escape::Backslash;
    bool m_nginx = false;
};

}  // namespace orvasta
