/*
 * Replaces "@name@" fields with values taken from a run record, both in report texts and in output
 * file names. substitute scans from one at-sign to the next, asks a FieldValues made for that call
 * for each name, and copies the text between fields unchanged; an unknown name or a kept name
 * leaves its field as typed. FieldValues resolves the domain and reads the clock at most once per
 * call, so every date field in one text shows the same moment. For file names, substitute also
 * tracks which output bytes came from values, so only inserted characters are rewritten.
 */
#include "run/substitute.h"

#include <array>
#include <optional>
#include <vector>

#include "run/helpers.h"
#include "run/progress.h"
#include "text_helpers.h"
#include "vbformat.h"

namespace orvasta {

namespace {

// Field names whose values are left as they stand when the keep flag is on.
constexpr std::array<std::string_view, 10> kKeptNames = {
    "ReportTitle",  "ElementName",      "TimePeriod", "TimePeriodTo",    "TimePeriodFrom",
    "FirstDate",    "FirstDateAndTime", "LastDate",   "LastDateAndTime", "SectionNames",
};

// Case-blind linear scan of the ten kept names.
bool isKeptName(std::string_view name) {
    for (std::string_view kept : kKeptNames)
        if (sestral::equalsNoCase(name, kept)) return true;
    return false;
}

// Both helpers check the length first, so substr never reaches outside the text.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && sestral::equalsNoCase(text.substr(0, prefix.size()), prefix);
}

bool endsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && sestral::equalsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// The longest run of one date letter that is still a token.
int maxTokenLength(char lower) {
    switch (lower) {
    case 'd': return 6;
    case 'm':
    case 'y': return 4;
    case 'h':
    case 'n':
    case 's':
    case 'w': return 2;
    case 'q':
    case 'c': return 1;
    // A 't' run is accepted only at exactly this length; see isDateFormatName.
    case 't': return 5;
    // Letters not listed give 0, so any run of them, as in "Unknown", fails the length check.
    default: return 0;
    }
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Blanks and ASCII punctuation count, except "@", the double quote and the backslash. Digits,
// letters and non-ASCII bytes fall outside every range, so "yyyy1" and "d é" are rejected.
bool isSeparator(char c) {
    if (c == ' ') return true;
    if (c == '@' || c == '"' || c == '\\') return false;
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '?') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// A value made safe as part of a file name.
std::string safeFileNamePart(std::string_view value) {
    std::string out(value);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        // Slash, backslash, bytes below 0x20 and DEL become "_"; bytes above 0x7F pass through
        // unchanged.
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) c = '_';
    }
    return out;
}

// In a file name, every run of two or more dots that holds a dot of an inserted value loses
// the inserted dots: a value can neither be ".." itself nor make one with the text or the
// value beside it ("@DomainIP@@DomainIP@" with the address ".").
void breakInsertedDotRuns(std::string& name, const std::vector<bool>& inserted) {
    // Example: "out/@DomainIP@./x.htm" with the address "." gives "out/..", where the first dot is
    // inserted and the second is template text; the run spans two dots and one of them is
    // inserted, so only that one becomes "_", giving "out/_.". A run made only of template dots,
    // such as a leading "../", is left alone.
    std::size_t i = 0;
    while (i < name.size()) {
        if (name[i] != '.') {
            ++i;
            continue;
        }
        std::size_t end = i;
        bool anyInserted = false;
        // inserted must be as long as name; this loop finds where the dot run ends and whether any
        // of its dots came from a value.
        for (; end < name.size() && name[end] == '.'; ++end)
            if (inserted[end]) anyInserted = true;
        if (end - i >= 2 && anyInserted)
            for (std::size_t k = i; k < end; ++k)
                if (inserted[k]) name[k] = '_';
        i = end;
    }
}

// The values of one substitution; the clock and the name look-up are asked once, when a
// field first needs them.
class FieldValues {
public:
    // Holds a reference to the run, so it lives only for one substitute call.
    explicit FieldValues(const RunRecord& run) : m_run(run) {}

    // Returns nothing for a name that is no field, which tells substitute to leave it as text.
    // Names are matched without case in this fixed order, and only a name that matches none of
    // them is tried as a date format.
    std::optional<std::string> value(std::string_view name) {
        auto is = [&](std::string_view field) { return sestral::equalsNoCase(name, field); };
        if (is("ReportTitle")) return m_run.ReportTitle;
        if (is("ElementName")) return m_run.ElementName;
        if (is("TimePeriod")) return m_run.TimePeriod;
        if (is("TimePeriodFrom")) return sestral::vbFormat(m_run.TimePeriodFrom, "Long Date");
        if (is("TimePeriodTo")) return sestral::vbFormat(m_run.TimePeriodTo, "Long Date");
        if (is("FirstDate")) return std::string("<!-- FirstDate -->");
        if (is("FirstDateAndTime")) return std::string("<!-- FirstDateAndTime -->");
        if (is("LastDate")) return std::string("<!-- LastDate -->");
        if (is("LastDateAndTime")) return std::string("<!-- LastDateAndTime -->");
        if (is("SectionNames")) return std::string("<!-- Section Names -->");
        // Domain, DomainIP, RootDomain and ShortDomain all share the single look-up made by
        // domain().
        if (is("Domain")) return domain().siteName;
        if (is("DomainIP")) return domain().address;
        if (is("RootDomain")) return rootDomain();
        if (is("ShortDomain")) {
            std::string shortName = rootDomain();
            // At most one suffix is removed, and it is matched without case: "Example.COM" becomes
            // "Example".
            for (std::string_view suffix : {".com", ".net", ".org", ".edu"}) {
                if (endsWithNoCase(shortName, suffix)) {
                    shortName.resize(shortName.size() - suffix.size());
                    break;
                }
            }
            return shortName;
        }
        // The format is applied to the cached clock reading; if the formatter throws, the field
        // stays as it stands.
        if (!isDateFormatName(name)) return std::nullopt;
        try {
            return sestral::vbFormatDate(now(), std::string(name));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

private:
    const DomainNames& domain() {
        if (!m_domain) {
            // Only the first comma-separated entry of Domain is used; an empty list or an empty
            // first entry gives a default DomainNames.
            const std::vector<std::string> entries = ParseList(m_run.Domain, ",");
            const std::string entry = entries.empty() ? std::string() : entries.front();
            if (entry.empty())
                m_domain.emplace();
            else if (m_run.LookUpDomain)
                m_domain = m_run.LookUpDomain(entry);
            else
                m_domain = DomainNames{std::string(), entry};
        }
        return *m_domain;
    }

    std::string rootDomain() {
        std::string name = domain().siteName;
        if (startsWithNoCase(name, "www.")) name.erase(0, 4);
        return name;
    }

    DateTime now() {
        // Read once, so "@hh@:@nn@" cannot straddle a minute change.
        if (!m_now) m_now = clockOf(m_run).now();
        return *m_now;
    }

    const RunRecord& m_run;
    std::optional<DomainNames> m_domain;
    std::optional<DateTime> m_now;
};

std::string substitute(const RunRecord& run, std::string_view text, bool keep, bool forFileName) {
    // Empty text returns at once, without building FieldValues.
    if (text.empty()) return {};
    FieldValues values(run);
    std::string out;
    std::vector<bool> inserted;  // file names: which bytes of out came from a value
    // copied is the end of the template text already handled; everything before it is either in
    // out or was replaced.
    std::size_t copied = 0;
    std::size_t open = text.find('@');
    while (open != std::string_view::npos) {
        std::size_t close = text.find('@', open + 1);
        if (close == std::string_view::npos) break;
        // Example "x@@ReportTitle@": open 1 and close 2 are adjacent, so the field is re-anchored
        // at open 2, close 14, and "x@" is copied before the value.
        if (close == open + 1) {
            // "@@name@": the first "@" stays, the field begins at the second.
            const std::size_t next = text.find('@', close + 1);
            // With no third "@" the scan ends and the rest is copied as it stands, so "@@" alone
            // stays "@@".
            if (next == std::string_view::npos) break;
            open = close;
            close = next;
        }
        const std::string_view name = text.substr(open + 1, close - open - 1);
        // A kept name is skipped together with both of its at-signs, so its closing "@" cannot
        // open another field.
        if (keep && isKeptName(name)) {
            open = text.find('@', close + 1);
            continue;
        }
        const std::optional<std::string> value = values.value(name);
        if (!value) {
            open = close;
            continue;
        }
        out.append(text.substr(copied, open - copied));
        if (forFileName) {
            // Template bytes are marked as not inserted and the value's bytes as inserted, which
            // keeps inserted as long as out.
            inserted.resize(out.size(), false);
            out += safeFileNamePart(*value);
            inserted.resize(out.size(), true);
        } else {
            out += *value;
        }
        copied = close + 1;
        // The scan restarts after the closing "@" in the template, so a value holding "@yyyy@" is
        // never expanded.
        open = text.find('@', copied);
    }
    out.append(text.substr(copied));
    if (forFileName) {
        // Marks the trailing template text before the dot runs are checked.
        inserted.resize(out.size(), false);
        breakInsertedDotRuns(out, inserted);
    }
    return out;
}

}  // namespace

// Walks the name left to right. The AM/PM forms come first, then runs of one letter checked
// against maxTokenLength, then single separators; anything else rejects the name. For example,
// "hhnnAMPM" is read as hh, nn and AMPM, while "yyyyy" is a run of five 'y' against a limit of 4.
bool isDateFormatName(std::string_view name) {
    bool anyToken = false;
    std::size_t i = 0;
    while (i < name.size()) {
        const std::string_view rest = name.substr(i);
        if (startsWithNoCase(rest, "AM/PM") || startsWithNoCase(rest, "AMPM") || startsWithNoCase(rest, "A/P")) {
            i += startsWithNoCase(rest, "AM/PM") ? 5 : startsWithNoCase(rest, "AMPM") ? 4 : 3;
            anyToken = true;
            continue;
        }
        const char c = name[i];
        if (isAsciiLetter(c)) {
            const char lower = sestral::asciiLower(c);
            std::size_t end = i;
            while (end < name.size() && sestral::asciiLower(name[end]) == lower) ++end;
            const auto length = static_cast<int>(end - i);
            const int longest = maxTokenLength(lower);
            // 't' must be exactly ttttt, so "tt" fails; every other letter may repeat from once up
            // to its limit.
            if (length > longest || (lower == 't' && length != longest)) return false;
            anyToken = true;
            i = end;
            continue;
        }
        if (!isSeparator(c)) return false;
        ++i;
    }
    // An empty name, or one of separators only such as "-", holds no token and is not a format.
    return anyToken;
}

std::string SubstituteFields(const RunRecord& run, std::string_view text, bool keep) {
    return substitute(run, text, keep, false);
}

// File names always use keep, so the report, period, range and section fields stay as typed.
std::string SubstituteFileNameFields(const RunRecord& run, std::string_view fileName) {
    return substitute(run, fileName, true, true);
}

}  // namespace orvasta
