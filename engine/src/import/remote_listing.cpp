#include "import/remote_listing.h"

#include <optional>

#include "dateparse.h"
#include "datetime.h"
#include "text_helpers.h"

namespace orvasta {

const DateTime kUnknownListingDate = sestral::makeDateTime(1901, 1, 1);

namespace {

constexpr std::size_t kLongestDateRun = 6;
constexpr std::int64_t kSecondsADay = 86400;

struct Word {
    std::string_view text;
    std::size_t end;  // offset in the line just past the word
};

bool isSeparator(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool allDigits(std::string_view t, std::size_t least, std::size_t most) {
    if (t.size() < least || t.size() > most) return false;
    for (char c : t)
        if (!isDigit(c)) return false;
    return true;
}

std::vector<Word> wordsOf(std::string_view line) {
    std::vector<Word> words;
    for (std::size_t at = 0; at < line.size();) {
        while (at < line.size() && isSeparator(line[at])) ++at;
        const std::size_t start = at;
        while (at < line.size() && !isSeparator(line[at])) ++at;
        if (at > start) words.push_back({line.substr(start, at - start), at});
    }
    return words;
}

std::string_view trimSeparators(std::string_view t) {
    while (!t.empty() && isSeparator(t.front())) t.remove_prefix(1);
    while (!t.empty() && isSeparator(t.back())) t.remove_suffix(1);
    return t;
}

// The rest of the line after a word, without the blanks and TABs around it.
std::string_view restAfter(std::string_view line, const Word& word) { return trimSeparators(line.substr(word.end)); }

// "-rw-r--r--", "drwxr-xr-x", "lrwxrwxrwx", with or without a trailing "+", "." or "@".
bool isUnixMode(std::string_view t) {
    if (t.size() < 10 || std::string_view("-dlbcpsD").find(t[0]) == std::string_view::npos) return false;
    for (std::size_t i = 1; i < 10; ++i)
        if (std::string_view("rwxsStTlL-").find(t[i]) == std::string_view::npos) return false;
    return true;
}

bool isMonthName(std::string_view t) {
    static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                   "jul", "aug", "sep", "oct", "nov", "dec"};
    if (t.size() != 3) return false;
    for (std::string_view m : kMonths)
        if (sestral::equalsNoCase(t, m)) return true;
    return false;
}

// "12:30"
bool isClock(std::string_view t) {
    const std::size_t colon = t.find(':');
    return colon != std::string_view::npos && allDigits(t.substr(0, colon), 1, 2) && allDigits(t.substr(colon + 1), 2, 2);
}

// "03-15-26", "03-15-2026"
bool isDosDate(std::string_view t) {
    return (t.size() == 8 || t.size() == 10) && allDigits(t.substr(0, 2), 2, 2) && t[2] == '-' &&
           allDigits(t.substr(3, 2), 2, 2) && t[5] == '-' && allDigits(t.substr(6), 2, 4);
}

// "12:30PM", "09:05am"
bool isDosClock(std::string_view t) {
    if (t.size() < 3) return false;
    const std::string_view half = t.substr(t.size() - 2);
    return (sestral::equalsNoCase(half, "AM") || sestral::equalsNoCase(half, "PM")) && isClock(t.substr(0, t.size() - 2));
}

std::int64_t sizeOf(std::string_view t) { return allDigits(t, 1, 18) ? std::stoll(std::string(t)) : -1; }

DateTime dateOr(const std::optional<DateTime>& date) { return date.value_or(kUnknownListingDate); }

// A date without a year is at most half a year old as the servers write it: one that this
// year would put in the future (beyond a server clock running ahead) is last year's.
DateTime recentDate(const std::string& text, DateTime now) {
    const int year = sestral::toCivil(now).year;
    const std::optional<DateTime> thisYear = sestral::parseDate(text, year);
    if (thisYear && thisYear->seconds <= now.seconds + kSecondsADay) return *thisYear;
    return dateOr(sestral::parseDate(text, year - 1));
}

std::string nameOf(std::string_view rest, bool link) {
    if (link) {
        if (const std::size_t arrow = rest.find(" -> "); arrow != std::string_view::npos)
            rest = trimSeparators(rest.substr(0, arrow));
    }
    return std::string(rest);
}

// A month as a server may write it: "Mar", or in another language ("Mär", "janv."), which
// gives no date that can be read but still says where the name begins.
bool isMonthWord(std::string_view t) {
    if (t.empty() || t.size() > 8) return false;
    for (char c : t)
        if (isDigit(c) || c == ':') return false;
    return true;
}

// "... size Mon dd hh:mm name" or "... size Mon dd yyyy name"; false when the line does not
// hold that date.
bool readUnix(std::string_view line, const std::vector<Word>& words, DateTime now, ListingLine& parsed) {
    for (std::size_t i = 2; i + 3 < words.size(); ++i) {
        const std::string_view size = words[i - 1].text, month = words[i].text, day = words[i + 1].text,
                               last = words[i + 2].text;
        if (!allDigits(size, 1, 18) || !isMonthWord(month) || !allDigits(day, 1, 2)) continue;
        const bool clock = isClock(last);
        if (!clock && !allDigits(last, 4, 4)) continue;
        if (isMonthName(month)) {
            const std::string text = std::string(month) + " " + std::string(day) + " " + std::string(last);
            parsed.date = clock ? recentDate(text, now) : dateOr(sestral::parseDate(text));
        }
        parsed.size = sizeOf(size);
        const char kind = words[0].text[0];
        if (kind != 'd') parsed.name = nameOf(restAfter(line, words[i + 2]), kind == 'l');
        return true;
    }
    return false;
}

// "mm-dd-yy  hh:mmAM  size-or-<DIR> name"
bool readDos(std::string_view line, const std::vector<Word>& words, ListingLine& parsed) {
    if (words.size() < 4 || !isDosDate(words[0].text) || !isDosClock(words[1].text)) return false;
    parsed.date = dateOr(sestral::parseDate(std::string(words[0].text) + " " + std::string(words[1].text)));
    if (words[2].text == "<DIR>") return true;
    parsed.size = sizeOf(words[2].text);
    parsed.name = std::string(restAfter(line, words[2]));
    return true;
}

// The longest run of consecutive words that reads as a date of the last two years or this
// one, the last of equally long runs. From each word the longest run that reads as a date is
// the date that starts there: the year is judged on it whole ("Mar 15 2021" is not this
// year's, though "Mar 15" alone would read as such).
DateTime dateAmongWords(const std::vector<std::string>& words, int currentYear) {
    std::optional<DateTime> found;
    std::size_t foundLength = 0;
    for (std::size_t first = 0; first < words.size(); ++first) {
        std::string text;
        std::optional<DateTime> longest;
        std::size_t length = 0;
        for (std::size_t n = 1; n <= kLongestDateRun && first + n <= words.size(); ++n) {
            text += (n > 1 ? " " : "") + words[first + n - 1];
            if (const std::optional<DateTime> date = sestral::parseDate(text, currentYear)) {
                longest = date;
                length = n;
            }
        }
        if (!longest || length < foundLength) continue;
        const int year = sestral::toCivil(*longest).year;
        if (year < currentYear - 2 || year > currentYear) continue;
        found = longest;
        foundLength = length;
    }
    return dateOr(found);
}

// A line of another form, word by word: the name is the last word, or the word before "->".
void readWords(std::string_view line, const std::vector<Word>& words, DateTime now, ListingLine& parsed) {
    if (words.empty()) return;
    std::string name(words.back().text);
    std::vector<std::string> before;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i].text == "->" && !before.empty()) {
            name = std::move(before.back());
            before.pop_back();
            break;
        }
        before.emplace_back(words[i].text);
    }
    parsed.date = dateAmongWords(before, sestral::toCivil(now).year);
    const bool directory = words.front().text.front() == 'd' || line.find("<DIR>") != std::string_view::npos;
    if (!directory) parsed.name = std::move(name);
}

}  // namespace

ListingLine ParseListingLine(std::string_view line, DateTime now) {
    ListingLine parsed;
    const std::vector<Word> words = wordsOf(line);
    if (words.empty()) return parsed;
    const bool read = (isUnixMode(words[0].text) && readUnix(line, words, now, parsed)) || readDos(line, words, parsed);
    if (!read) readWords(line, words, now, parsed);
    if (parsed.name == "." || parsed.name == ".." || parsed.name.find('/') != std::string::npos) parsed.name.clear();
    return parsed;
}

}  // namespace orvasta
