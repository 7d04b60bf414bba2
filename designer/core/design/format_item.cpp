/*
 * Maps the Format tab's list entries to items, picks the preview alignment, parses hexadecimal
 * colour text and builds the font list. It also reads and writes one item's columns in the
 * report's row of the reports table. Column names are "Format" + the item's name + the attribute,
 * plus the shared FormatTableBorderBorder. Loading reads each column on its own, so one unreadable
 * column empties only its field. Saving updates the same row one column at a time inside one
 * ReportTransaction, notes the table change and commits.
 */
#include "design/format_item.h"

#include <algorithm>

#include "db/statement.h"
#include "field_values.h"
#include "reportdb/report_database.h"
#include "reportdb/report_schema.h"
#include "reportdb/table_info.h"
#include "text_helpers.h"

namespace sestral::designer {

namespace {

using orvasta::Value;

// For an item named Title, the attribute "Bold" gives "FormatTitleBold".
std::string columnOf(FormatItem item, const char* attribute) {
    return std::string("Format") + formatItemName(item) + attribute;
}

// A missing column (index -1), a NULL or any exception while reading all give nothing. The value
// is narrowed to Int with static_cast, so a value out of Int's range wraps.
template <class Int>
std::optional<Int> readNumber(db::Statement& row, const std::string& column) {
    try {
        const int index = row.columnIndex(column);
        if (index < 0 || row.get(index).isNull()) return std::nullopt;
        return static_cast<Int>(NullToLong(row.get(index)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

// The entry must be 0..7. Its text with the blanks stripped ("Label Top" becomes "LabelTop") is
// compared with each item's name, and Normal Text is the fallback when nothing matches.
FormatItem formatItemOfEntry(int entry) {
    const std::string stripped = StripBlanks(kFormatListEntries[entry]);
    for (int i = 0; i < kFormatItemCount; ++i)
        if (stripped == formatItemName(i)) return static_cast<FormatItem>(i);
    return FormatItem::NormalText;
}

// Indexes 1 to 3 are explicit. 0 ("Auto") and any other value fall through to the per-item rule.
Alignment previewAlignment(FormatItem item, int alignmentIndex) {
    switch (alignmentIndex) {
        case 1: return Alignment::Left;
        case 2: return Alignment::Right;
        case 3: return Alignment::Center;
        default: break;
    }
    if (item == FormatItem::Label) return Alignment::Left;
    if (item == FormatItem::Value) return Alignment::Right;
    return Alignment::Center;
}

// At most one prefix is removed, "&H" without case or "#". Eight digits fill 32 bits: "#FF0000"
// gives 0xFF0000, while "FFFFFFFF" gives -1 after the cast, a negative value that isSystemColour
// treats as a system colour. No byte swap happens here.
std::optional<std::int32_t> parseHexColour(std::string_view text) {
    std::string_view digits = text;
    if (digits.size() >= 2 && equalsNoCase(digits.substr(0, 2), "&H"))
        digits.remove_prefix(2);
    else if (!digits.empty() && digits.front() == '#')
        digits.remove_prefix(1);
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        const char lower = asciiLower(c);
        int digit = -1;
        if (lower >= '0' && lower <= '9') digit = lower - '0';
        if (lower >= 'a' && lower <= 'f') digit = lower - 'a' + 10;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::int32_t>(value);
}

// add skips empty names and "(Default)", and keeps the first spelling of names that differ only in
// case. The sort compares lowered copies. "(Default)" is inserted after sorting so that it stays
// at index 0.
std::vector<std::string> fontListEntries(const std::vector<std::string>& screenFonts,
                                         const std::vector<std::string>& storedFonts) {
    std::vector<std::string> fonts;
    const auto add = [&](const std::string& font) {
        if (font.empty() || equalsNoCase(font, kDefaultFontEntry)) return;
        if (std::none_of(fonts.begin(), fonts.end(), [&](const std::string& f) { return equalsNoCase(f, font); }))
            fonts.push_back(font);
    };
    for (const std::string& font : screenFonts) add(font);
    add("Times New Roman");
    add("Arial");
    for (const std::string& font : storedFonts) add(font);
    std::sort(fonts.begin(), fonts.end(),
              [](const std::string& a, const std::string& b) { return asciiLowerText(a) < asciiLowerText(b); });
    fonts.insert(fonts.begin(), kDefaultFontEntry);
    return fonts;
}

// The whole list is searched for the font first, then for "Times New Roman", then for "Arial". A
// stored "(Default)" matches entry 0.
int findFontIndex(const std::vector<std::string>& entries, const std::string& font) {
    for (const std::string& wanted : {font, std::string("Times New Roman"), std::string("Arial")})
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (equalsNoCase(entries[i], wanted)) return static_cast<int>(i);
    return -1;
}

// ORDER BY rowid LIMIT 1 picks the oldest row when several names differ only in case. Bold, Italic
// and Font are read without readNumber's exception guard.
std::optional<FormatColumns> LoadFormatItem(ReportDatabase& database, const std::string& report, FormatItem item) {
    db::Statement row = database.db().prepare("SELECT * FROM " + db::quoteIdentifier(kReportsTable) +
                                              " WHERE \"Name\" = ?1 COLLATE NOCASE ORDER BY rowid LIMIT 1");
    row.bind(1, report);
    if (!row.step()) return std::nullopt;
    FormatColumns c;
    c.alignment = readNumber<std::int16_t>(row, columnOf(item, "Alignment"));
    c.backColor = readNumber<std::int32_t>(row, columnOf(item, "BackColor"));
    c.textColor = readNumber<std::int32_t>(row, columnOf(item, "TextColor"));
    for (auto [field, attribute] : {std::pair{&c.bold, "Bold"}, std::pair{&c.italic, "Italic"}}) {
        const int index = row.columnIndex(columnOf(item, attribute));
        if (index >= 0 && !row.get(index).isNull()) *field = FieldIsTrue(row.get(index));
    }
    const int font = row.columnIndex(columnOf(item, "Font"));
    if (font >= 0 && !row.get(font).isNull()) c.font = NullToEmpty(row.get(font));
    c.size = readNumber<std::int32_t>(row, columnOf(item, "Size"));
    c.tableBorder = readNumber<std::int16_t>(row, "FormatTableBorderBorder");
    return c;
}

// The rowid is looked up before the transaction opens, so a missing report returns without opening
// one. Each column gets its own UPDATE, so one failing column leaves the others written. The catch
// rethrows when the held transaction was undone or no transaction is open any more.
// noteTableChanged runs before the commit, so the note lands in the same transaction.
void SaveFormatItem(ReportDatabase& database, const std::string& report, FormatItem item,
                    const FormatSettings& format, std::int16_t tableBorder) {
    db::Database& db = database.db();
    const Value row = db.queryValue("SELECT rowid FROM " + db::quoteIdentifier(kReportsTable) +
                                        " WHERE \"Name\" = ?1 COLLATE NOCASE ORDER BY rowid LIMIT 1",
                                    {report});
    if (row.isNull()) return;
    ReportTransaction transaction(database);
    const std::pair<std::string, Value> columns[] = {
        {columnOf(item, "Alignment"), Value(format.Alignment)}, {columnOf(item, "BackColor"), Value(format.BackColor)},
        {columnOf(item, "TextColor"), Value(format.TextColor)}, {columnOf(item, "Font"), Value(format.Font)},
        {columnOf(item, "Size"), Value(format.Size)},           {columnOf(item, "Bold"), Value(format.Bold)},
        {columnOf(item, "Italic"), Value(format.Italic)},       {"FormatTableBorderBorder", Value(tableBorder)}};
    for (const auto& [column, value] : columns) {
        try {
            db.exec("UPDATE " + db::quoteIdentifier(kReportsTable) + " SET " + db::quoteIdentifier(column) +
                        " = ?2 WHERE rowid = ?1",
                    {row, value});
        } catch (const db::DbError& e) {
            // A column the row cannot take keeps what it holds; a write the database can no
            // longer make at all ends the save.
            if (database.heldTransactionUndone() || !db.inTransaction()) throw;
        }
    }
    noteTableChanged(db, report, database.now());
    transaction.commit();
}

}  // namespace sestral::designer
