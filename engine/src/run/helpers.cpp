#include "run/helpers.h"

#include <cstdio>

#include "datetime.h"
#include "paths.h"
#include "vbdate.h"

namespace orvasta {

namespace {

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool matchesAt(const std::string& s, size_t pos, const std::string& what) {
    if (pos + what.size() > s.size()) return false;
    for (size_t i = 0; i < what.size(); ++i)
        if (lowerAscii(s[pos + i]) != lowerAscii(what[i])) return false;
    return true;
}

size_t findNoCase(const std::string& s, const std::string& what, size_t from) {
    for (size_t p = from; p + what.size() <= s.size(); ++p)
        if (matchesAt(s, p, what)) return p;
    return std::string::npos;
}

std::string trimChars(const std::string& s, const std::string& chars) {
    const size_t b = s.find_first_not_of(chars);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(chars) - b + 1);
}

bool isBlankText(const Value& v) {
    return v.isEmpty() || (v.isText() && v.text().empty());
}

// A whole number of 1..maxDigits digits with blanks around it, or -1.
int readSmallNumber(const std::string& s, size_t maxDigits) {
    const std::string t = trimChars(s, " ");
    if (t.empty() || t.size() > maxDigits) return -1;
    int n = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// The first four characters as a year, or -1.
int readYear(const std::string& s) {
    if (s.size() < 4) return -1;
    const int year = readSmallNumber(s.substr(0, 4), 4);
    return year >= 100 && s[0] != ' ' ? year : -1;
}

}  // namespace

int ParseList(const std::string& text, std::vector<std::string>& items, const std::string& sep) {
    if (text.empty()) return 0;
    const std::string s = trimChars(text, " ");
    std::vector<std::string> found;
    size_t start = 0;
    if (!sep.empty()) {
        size_t p = findNoCase(s, sep, start);
        while (p != std::string::npos) {
            size_t next = p + sep.size();
            while (matchesAt(s, next, sep)) next += sep.size();
            if (next >= s.size()) break;
            if (p > start) {
                std::string item = trimChars(s.substr(start, p - start), " ");
                if (!item.empty()) found.push_back(std::move(item));
            }
            start = next;
            p = findNoCase(s, sep, start);
        }
    }
    std::string last = trimChars(s.substr(start), sep.empty() ? std::string(" ") : " " + sep.substr(0, 1));
    if (!last.empty()) found.push_back(std::move(last));
    items = std::move(found);
    return static_cast<int>(items.size());
}

std::vector<std::string> ParseList(const std::string& text, const std::string& sep) {
    std::vector<std::string> items;
    ParseList(text, items, sep);
    return items;
}

void AppendToList(std::string& list, const std::string& item, const std::string& sep) {
    if (list.empty())
        list = item;
    else
        list += sep + item;
}

std::string VarToText(const Value& v) {
    return sestral::valueToText(v);
}

std::string BlankToNone(const Value& v) {
    if (v.isNull() || isBlankText(v)) return "(None)";
    return sestral::valueToText(v);
}

std::string DescribeValue(const Value& v) {
    if (v.isNull()) return "(NULL)";
    if (isBlankText(v)) return "(EmptyString)";
    return sestral::valueToText(v);
}

int ColorComponent(std::int32_t colour, int index) {
    if (index < 0 || index > 2) return 0;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%06X", static_cast<unsigned>(static_cast<std::uint32_t>(colour)));
    const int hi = hex[2 * index], lo = hex[2 * index + 1];
    auto digit = [](int c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
    return digit(hi) * 16 + digit(lo);
}

std::string UrlFolderLevels(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string UrlTailLevels(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinUrlPath(const std::string& folder, const std::string& name) {
    if (name.find('/') != std::string::npos || folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

bool IsFTPPath(const std::string& path) {
    return matchesAt(path, 0, "ftp://");
}

std::string SplitPath(const std::string& path) {
    if (path.find('\\') == std::string::npos) return path;
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        const char c = path[i] == '\\' ? '/' : path[i];
        // A separator right after another one is dropped, except the second of a leading pair.
        if (c == '/' && i >= 2 && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    return out;
}

std::string GetWeekStart(const std::string& yearAndWeek) {
    const int year = readYear(yearAndWeek);
    const int week = yearAndWeek.size() > 5 ? readSmallNumber(yearAndWeek.substr(5), 3) : -1;
    if (year < 0 || week < 0) return yearAndWeek;
    DateTime d = sestral::makeDateTime(year, 1, 1);
    if (week > 1) d = sestral::dateAdd(sestral::DateInterval::Week, week - 1, d);
    d = sestral::dateAdd(sestral::DateInterval::Day, -(sestral::weekday(d) - 1), d);
    return sestral::vbFormatDate(d, "m/d/yyyy");
}

std::string GetMonthLabel(const std::string& yearAndMonth) {
    const size_t blank = yearAndMonth.find(' ');
    if (blank == std::string::npos) {
        const int month = readSmallNumber(yearAndMonth, 2);
        return month >= 1 && month <= 12 ? sestral::monthName(month) : yearAndMonth;
    }
    const int year = readYear(yearAndMonth);
    const int month = readSmallNumber(yearAndMonth.substr(blank + 1), 2);
    if (year < 0 || blank != 4 || month < 1 || month > 12) return yearAndMonth;
    return sestral::monthName(month) + " " + std::to_string(year);
}

std::string MakeDateLiteral(DateTime d, bool plain) {
    const std::string text = sestral::isoDateTimeText(d);
    return plain ? text : "#" + text + "#";
}

bool CreatePathFolders(const std::string& path) {
    return sestral::paths::makeFolders(path);
}

std::vector<std::string> EnumRegValues(const SettingsStore& settings, const std::string& key) {
    return settings.valueNames(key);
}

void SortStrings(std::size_t first, std::size_t last, std::vector<LogFileRecord>& items) {
    if (items.empty() || first >= items.size() || first >= last) return;
    last = std::min(last, items.size() - 1);
    std::stable_sort(items.begin() + static_cast<std::ptrdiff_t>(first),
                     items.begin() + static_cast<std::ptrdiff_t>(last) + 1,
                     [](const LogFileRecord& a, const LogFileRecord& b) { return a.date < b.date; });
}

void SortStrings(std::vector<LogFileRecord>& items) {
    if (!items.empty()) SortStrings(0, items.size() - 1, items);
}

}  // namespace orvasta
