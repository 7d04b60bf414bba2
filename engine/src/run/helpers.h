// Small helpers the engine's workers share: list splitting and joining, value texts for
// labels and diagnostics, URL and path pieces, period labels, date literals, folders,
// settings enumeration and the two sorts of log files and graph points.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "orvasta/host.h"
#include "orvasta/value.h"
#include "vbformat.h"

namespace orvasta {

// Splits a list at a separator (compared without case) and returns the number of items.
// The text is trimmed of blanks; items are trimmed of blanks and empty items are dropped,
// so runs of separators and separators at either end give nothing ("a, b,,c" gives a, b,
// c; " ,a," gives a). The last item is also trimmed of the separator's first character.
// The empty text gives 0 and leaves items as they were; otherwise items holds exactly the
// items found.
int ParseList(const std::string& text, std::vector<std::string>& items, const std::string& sep);
std::vector<std::string> ParseList(const std::string& text, const std::string& sep);

// list := item when list is empty, else list + sep + item.
void AppendToList(std::string& list, const std::string& item, const std::string& sep);

// "" for Null and Empty, else the value's text form.
std::string VarToText(const Value& v);
// "(None)" for Null, Empty and the empty text, else the value's text form.
std::string BlankToNone(const Value& v);
// "(NULL)" for Null, "(EmptyString)" for Empty and the empty text, else the text form.
std::string DescribeValue(const Value& v);

// One byte of a colour in HTML order (0x00RRGGBB): index 0 red, 1 green, 2 blue. The
// colour's hexadecimal digits are read as written (at least six), so a system colour such
// as 0x8000000F gives its own high bytes; 0 for another index.
int ColorComponent(std::int32_t colour, int index);

// The text up to and including the last "/" ("" without one), and the text after it (the
// whole path without one).
std::string UrlFolderLevels(const std::string& path);
std::string UrlTailLevels(const std::string& path);

// name when it holds a "/" or folder is empty; folder + name when folder ends with "/";
// else folder + "/" + name.
std::string JoinUrlPath(const std::string& folder, const std::string& name);

// Whether the path begins with "ftp://" (without case).
bool IsFTPPath(const std::string& path);

// A path made local: every "\" becomes "/"; when there was one, doubled separators
// collapse to one, except a pair at the very start ("\\host\dir" becomes "//host/dir").
std::string SplitPath(const std::string& path);

// For "yyyy ww" (four year digits, one character, the week number): the Sunday on or
// before 1 January of that year plus (week - 1) weeks, in the short date form "m/d/yyyy".
// Text that does not read so comes back unchanged.
std::string GetWeekStart(const std::string& yearAndWeek);

// "5" gives "May"; "1997 05" gives "May 1997". Text that does not read so (no month
// 1..12) comes back unchanged.
std::string GetMonthLabel(const std::string& yearAndMonth);

// "yyyy-mm-dd hh:nn:ss", the stored text of a date; wrapped in "#" unless plain.
std::string MakeDateLiteral(DateTime d, bool plain = false);

// Creates every missing folder of the path; true when the whole path exists as a folder
// afterwards. Never changes the working directory.
bool CreatePathFolders(const std::string& path);

// The value names of a settings key, in stored order; none when the key is missing.
std::vector<std::string> EnumRegValues(const SettingsStore& settings, const std::string& key);

struct LogFileRecord {
    std::string name;
    DateTime date;
};

// Sorts items[first..last] (inclusive, 0-based; clipped to the vector) by date ascending;
// records with equal dates keep their order.
void SortStrings(std::size_t first, std::size_t last, std::vector<LogFileRecord>& items);
void SortStrings(std::vector<LogFileRecord>& items);

// Sorts points[first..last] (inclusive, 0-based; clipped to the vector) ascending by their
// sort value, a Value read by sortValue(point), in the ordinary ordering of values with
// texts compared without case (numbers below texts, Null first); equal values keep their
// order.
template <class Point, class SortValue>
void SortGraphPoints(std::size_t first, std::size_t last, std::vector<Point>& points, SortValue sortValue) {
    if (points.empty() || first >= points.size() || first >= last) return;
    last = std::min(last, points.size() - 1);
    std::stable_sort(points.begin() + static_cast<std::ptrdiff_t>(first),
                     points.begin() + static_cast<std::ptrdiff_t>(last) + 1,
                     [&](const Point& a, const Point& b) {
                         return sestral::compareValues(sortValue(a), sortValue(b),
                                                       sestral::TextCompare::IgnoreCase) < 0;
                     });
}

template <class Point, class SortValue>
void SortGraphPoints(std::vector<Point>& points, SortValue sortValue) {
    if (!points.empty()) SortGraphPoints(0, points.size() - 1, points, sortValue);
}

}  // namespace orvasta
