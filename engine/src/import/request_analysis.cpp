/*
 * Derives the analysis fields of one log request in numbered stages. AnalyzeRequest runs one stage
 * per call, dispatching to helpers that cut raw fields to 255 characters, build day and hour keys,
 * split the URL into path, application and argument, split the referrer into site and path, name
 * the operating system and browser, classify the object type, and fill calendar parts. Later
 * stages read what earlier ones wrote: the directory stage relies on the Application set by the
 * path stage, so stage order matters. The run's AnalysisCache keeps the last agent and extension
 * looked up, so a repeated value skips the definition scans. IsRequestExcluded separately filters
 * requests by the run's pattern lists.
 */
#include "import/request_analysis.h"

#include <array>
#include <cstdio>

#include "datetime.h"
#include "db/jet_like.h"
#include "import/import_run.h"
#include "model/log_text.h"
#include "text_helpers.h"
#include "vbdate.h"

namespace orvasta {

namespace {

constexpr std::size_t kCut = 255;

// An empty pattern list yields false, so callers test emptiness first to tell "no filter" apart
// from "no match".
bool matchesAny(std::string_view text, const std::vector<std::string>& patterns) {
    for (const auto& p : patterns)
        if (sestral::db::jetLike(text, p)) return true;
    return false;
}

// Pads to at least two digits, e.g. 7 gives "07"; wider values come out unpadded.
std::string twoDigits(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

// Absent fields stay absent; present ones are cut to kCut characters.
void cutField(OptText& field) {
    if (field) cutChars(*field, kCut);
}

// The working URL text of a stage: the first 255 characters of URL, and its end position
// (1-based): where the text of Application begins in it, or its length + 1 without an
// Application; 0 when the Application's text is not in it.
struct WorkingUrl {
    std::string text;
    std::size_t end = 1;
};

// Example: text "/a/b/app.dll?x" with Application "app.dll" finds it at index 5, so end is 6;
// without an Application, end is 15 (length 14 plus 1).
WorkingUrl workingUrl(const LogRequest& r) {
    WorkingUrl w;
    if (r.URL) w.text = std::string(leftChars(*r.URL, kCut));
    if (r.Application) {
        const std::size_t at = w.text.find(*r.Application);
        w.end = at == std::string::npos ? 0 : at + 1;
    } else {
        w.end = w.text.size() + 1;
    }
    return w;
}

bool isRedirectScript(std::string_view app) {
    static constexpr std::array<std::string_view, 5> scripts = {"Redirect.exe", "Redirect.dll", "Redir.dll",
                                                                "Redirect.cgi", "Redirect.pl"};
    for (auto s : scripts)
        if (sestral::equalsNoCase(app, s)) return true;
    return false;
}

// Empty text clears the field instead of storing "".
void setText(OptText& field, std::string_view text) {
    if (text.empty())
        field.reset();
    else
        field = std::string(text);
}

// Example with '?': "/cgi/run.exe?a=1" gives Application "run.exe", argument "a=1" and URL
// "/cgi/run.exe". An argument already set is kept.
void stagePath(LogRequest& r) {
    if (!r.URL) return;
    const WorkingUrl w = workingUrl(r);
    const std::string& t = w.text;
    const std::size_t q = t.find('?');
    if (q != std::string::npos) {
        // The q > 0 test keeps q - 1 from wrapping below zero when '?' is the first character.
        const std::size_t slash = q > 0 ? t.rfind('/', q - 1) : std::string::npos;
        if (slash != std::string::npos) {
            r.Application = std::string(leftChars(std::string_view(t).substr(slash + 1, q - slash - 1), kCut));
            if (!r.Application_Argument) setText(r.Application_Argument, std::string_view(t).substr(q + 1));
            r.URL = t.substr(0, q);
        }
    } else {
        // Without '?', a "//" not preceded by ':' (so not a scheme's "://") marks an application.
        // Example: "/x/go.dll//t" gives Application "go.dll", argument "/t" and URL "/x/go.dll".
        const std::size_t p = t.rfind("//");
        if (p != std::string::npos && p > 0 && t[p - 1] != ':') {
            const std::size_t slash = t.rfind('/', p - 1);
            const std::size_t from = slash == std::string::npos ? 0 : slash + 1;
            r.Application = std::string(leftChars(std::string_view(t).substr(from, p - from), kCut));
            if (!r.Application_Argument) setText(r.Application_Argument, std::string_view(t).substr(p + 1));
            r.URL = t.substr(0, p);
        }
    }
    // An empty segment, as in "/dir/?q", leaves no Application.
    if (r.Application && r.Application->empty()) r.Application.reset();
    ApplyRedirectScript(r);
}

void stageReferrer(LogRequest& r) {
    if (!r.Source_URL) return;
    const std::string_view s = *r.Source_URL;
    const std::size_t p = s.find("//");
    if (p == std::string_view::npos) {
        r.Source_Site = std::string(s);
        r.Source_Path = std::string(s);
        return;
    }
    const std::size_t q = s.find('/', p + 2);
    if (q == std::string_view::npos) return;
    setText(r.Source_Site, leftChars(s.substr(p + 2, q - p - 2), kCut));
    std::string_view path = leftChars(s.substr(q), kCut);
    if (!path.empty()) {
        const std::size_t query = path.find('?');
        if (query != std::string_view::npos)
            path = path.substr(0, query);
        else if (const std::size_t dbl = path.find("//"); dbl != std::string_view::npos)
            path = path.substr(0, dbl);
    }
    setText(r.Source_Path, path);
}

// The name of the first definition whose identifier occurs in the agent (without case).
const std::string* firstMatch(const LogDbRun::DefinitionRows& defs, std::string_view agent) {
    for (const auto& row : defs)
        if (row.size() >= 2 && sestral::findNoCase(agent, row[1]) != std::string_view::npos) return &row[0];
    return nullptr;
}

void stageAgent(ImportRun& run, LogRequest& r) {
    RequestAnalysisCache& cache = run.AnalysisCache;
    // A missing agent clears both derived fields.
    if (!r.Client) {
        r.Operating_System.reset();
        r.Browser.reset();
        return;
    }
    const std::string& agent = *r.Client;
    // The OS and browser caches are kept apart because a failed OS lookup stores nothing, while a
    // failed browser lookup falls back to the agent text itself.
    if (!(cache.osAgent && *cache.osAgent == agent)) {
        const std::string* os = firstMatch(run.OSDefs, agent);
        cache.os = os ? OptText(*os) : OptText();
        cache.osAgent = agent;
    }
    r.Operating_System = cache.os;
    if (!(cache.browserAgent && *cache.browserAgent == agent)) {
        const std::string* browser = firstMatch(run.BrowserDefs, agent);
        cache.browser = browser ? *browser : agent;
        cache.browserAgent = agent;
    }
    r.Browser = cache.browser;
}

void stageDirectory(ImportRun& run, LogRequest& r) {
    const WorkingUrl w = workingUrl(r);
    const std::string& t = w.text;
    // Directory is only recomputed when a URL is present; without one the text is empty and the
    // type becomes "No Object".
    if (r.URL) {
        // The last "/" before the end position; with no end position, the last of all.
        std::size_t slash = std::string::npos;
        // End 0 means the Application was not found, so the last slash of all is used. End 1 means
        // the Application starts the text, which leaves no slash before it, so Directory is
        // cleared. Example: "/a/b/app.dll" with end 6 gives "/a/b/".
        if (w.end == 0)
            slash = t.rfind('/');
        else if (w.end >= 2)
            slash = t.rfind('/', w.end - 2);
        if (slash != std::string::npos)
            r.Directory = t.substr(0, slash + 1);
        else
            r.Directory.reset();
    }
    if (t.empty()) {
        r.Object_Type = "No Object";
        return;
    }
    if (r.Application) {
        r.Object_Type = "Application";
        if (const std::size_t dot = r.Application->rfind('.'); dot != std::string::npos)
            r.URLExtension = r.Application->substr(dot);
        return;
    }
    // Application is absent here, so end is the length plus 1 and the search covers the whole
    // text. Example: "/docs/a.html" gives ".html".
    const std::size_t dot = t.rfind('.', w.end == 0 ? std::string::npos : w.end - 1);
    if (dot == std::string::npos) {
        r.Object_Type = "Page";
        return;
    }
    r.URLExtension = t.substr(dot);
    RequestAnalysisCache& cache = run.AnalysisCache;
    // The definitions are rescanned only when the extension differs from the cached one. An
    // unknown extension caches "Other".
    if (!(cache.extension && *cache.extension == *r.URLExtension)) {
        std::string type = "Other";
        for (const auto& row : run.ObjectTypeDefs)
            if (row.size() >= 2 && sestral::equalsNoCase(row[1], *r.URLExtension)) {
                type = row[0];
                break;
            }
        cache.extension = *r.URLExtension;
        cache.objectType = std::move(type);
    }
    r.Object_Type = cache.objectType;
    // A definition can map an extension to "Application". The last path segment then becomes the
    // Application and is checked for a redirect script.
    if (*r.Object_Type == "Application") {
        const std::size_t slash = t.rfind('/');
        setText(r.Application, leftChars(slash == std::string::npos ? std::string_view(t) : std::string_view(t).substr(slash + 1), kCut));
        ApplyRedirectScript(r);
    }
}

// FirstDayOfWeek is taken as 0-based (0 gives 1); anything outside 1..7 after the shift falls back
// to 1.
int firstDayOf(const ImportRun& run) {
    const int first = run.FirstDayOfWeek + 1;
    return first >= 1 && first <= 7 ? first : 1;
}

void stageDateParts(const ImportRun& run, LogRequest& r) {
    const sestral::CivilTime c = sestral::toCivil(r.Date);
    const int firstDay = firstDayOf(run);
    char year[16];
    std::snprintf(year, sizeof year, "%04d", c.year);
    r.Year = year;
    r.Month = twoDigits(c.month);
    r.Week = twoDigits(sestral::weekOfYear(r.Date, firstDay));
    r.Day_of_Month = twoDigits(c.day);
    // Gives text like "3 - " followed by the weekday name, where the number counts from firstDay.
    r.Day_of_Week = std::to_string(sestral::weekdayFrom(r.Date, firstDay)) + " - " +
                    sestral::weekdayName(sestral::weekday(r.Date));
    r.Year_and_Month = r.Year + " " + r.Month;
    r.Year_and_Week = r.Year + " " + r.Week;
}

}  // namespace

// Gives month/day/two-digit year, e.g. "03/05/24". The double modulo keeps a negative year's
// remainder within 0..99.
std::string dayKey(DateTime t) {
    const sestral::CivilTime c = sestral::toCivil(t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", c.month, c.day, ((c.year % 100) + 100) % 100);
    return buf;
}

std::string hourKey(DateTime t) {
    return dayKey(t) + " " + twoDigits(sestral::toCivil(t).hour);
}

// Each filter applies only when its list is non-empty and the field is present, so a missing field
// never excludes. Include lists exclude when nothing matches, exclude lists when something does.
// Extension patterns are matched against the whole URL.
bool IsRequestExcluded(const ImportRun& run, const LogRequest& r) {
    if (!run.UpdateOnlyDomainList.empty() && r.Domain && !matchesAny(*r.Domain, run.UpdateOnlyDomainList)) return true;
    if (!run.ExcludeExtensionList.empty() && r.URL && matchesAny(*r.URL, run.ExcludeExtensionList)) return true;
    if (!run.ExcludeIPList.empty() && r.IP && matchesAny(*r.IP, run.ExcludeIPList)) return true;
    if (!run.UpdateOnlyURLList.empty() && r.URL && !matchesAny(*r.URL, run.UpdateOnlyURLList)) return true;
    return false;
}

void repairRedirectScheme(std::string& target) {
    if (target.starts_with("http:/") && !target.starts_with("http://"))
        target = "http://" + target.substr(6);
    else if (target.starts_with("https:/") && !target.starts_with("https://"))
        target = "https://" + target.substr(7);
}

namespace {

// Callers ensure Application_Argument is present. When the parameter is found, everything through
// "rdrTgt=" (7 characters) is dropped; otherwise the scheme is repaired.
void redirectTarget(LogRequest& r, bool targetParameter) {
    std::string target = *r.Application_Argument;
    const std::size_t at = targetParameter ? target.find("rdrTgt=") : std::string::npos;
    if (at != std::string::npos)
        target.erase(0, at + 7);
    else
        repairRedirectScheme(target);
    r.Redirect = std::move(target);
}

}  // namespace

void ApplyRedirectScript(LogRequest& r) {
    if (!r.Application_Argument || !r.Application || !isRedirectScript(*r.Application)) return;
    r.IsRedirect = true;
    // Of the five scripts, only redir.dll looks for the rdrTgt parameter.
    redirectTarget(r, sestral::equalsNoCase(*r.Application, "redir.dll"));
}

void RedirectFromArgument(LogRequest& r) {
    if (r.IsRedirect && r.Application_Argument) redirectTarget(r, true);
}

// Always returns true; unknown stages do nothing. The keys stage cuts the fields before building
// keys, and its Year_and_Hour matches hourKey.
bool AnalyzeRequest(ImportRun& run, LogRequest& r, int stage) {
    switch (stage) {
    case kStageKeys:
        cutField(r.IP);
        cutField(r.URL);
        cutField(r.Source_URL);
        cutField(r.Client);
        r.Day = dayKey(r.Date);
        r.Year_and_Hour = r.Day + " " + twoDigits(sestral::toCivil(r.Date).hour);
        break;
    case kStagePath: stagePath(r); break;
    case kStageReferrer: stageReferrer(r); break;
    case kStageAgent: stageAgent(run, r); break;
    case kStageDirectory: stageDirectory(run, r); break;
    case kStageDateParts: stageDateParts(run, r); break;
    case kStageHour: r.Hour = twoDigits(sestral::toCivil(r.Date).hour); break;
    default: break;
    }
    return true;
}

}  // namespace orvasta
