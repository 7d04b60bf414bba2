/*
 * Builds, once per process, the column lists of the reports table and of element tables, and
 * answers type lookups and SQL column definitions from them. The Columns builder collects
 * ColumnSpec entries whose field accessor turns a record into a FieldRef pointing at one of its
 * members. The load and save code in report_records.cpp can then walk one list and reach each
 * field by its variant type. reportColumns and elementColumns cache the built lists in
 * function-local statics. reportColumnType and elementColumnType search those cached lists by
 * name, and columnDefinition turns a name and a ColumnType into the SQL text for that column.
 */
#include "reportdb/report_layout.h"

#include <stdexcept>

#include "db/database.h"
#include "text_helpers.h"

namespace sestral::designer {

namespace {

using T = ColumnType;
using L = LoadRule;
using E = EmptyText;

// Collects the column list of one record type in the order of the add calls; that order is the
// order in which loadRow and writeRow visit the columns, and each build function adds Name first.
template <class Record>
class Columns {
public:
    // Member is a pointer to a data member known at compile time. The captureless lambda turns a
    // record into a pointer to that member, and the member's type picks FieldRef's alternative, so
    // a member whose type matches none of FieldRef's pointer types fails to compile. In the shown
    // lists only FormatTableBorderBorder passes format as true.
    template <auto Member>
    void add(std::string name, ColumnType type, LoadRule load, EmptyText empty, bool format = false) {
        m_list.push_back({std::move(name), type, load, empty, [](Record& r) -> FieldRef { return &(r.*Member); },
                          format});
    }
    // A column that the table has but no record field holds. Its field is an empty std::function,
    // and loadRow and writeRow skip such columns, so it is never read or written and its load and
    // empty-text rules are never consulted; only its name and type are used.
    void addUnbound(std::string name, ColumnType type) {
        m_list.push_back({std::move(name), type, L::Text, E::Null, {}, false});
    }
    // A format column reached through a caller-supplied accessor into one Format entry. It is
    // written as is when empty and marked format, so SaveReportSettings can leave it out when
    // withFormat is false.
    void addFormat(std::string name, ColumnType type, LoadRule load, std::function<FieldRef(Record&)> field) {
        m_list.push_back({std::move(name), type, load, E::AsIs, std::move(field), true});
    }
    // Moves the list out and leaves the builder's vector moved-from, so each build function calls
    // it once, as its last step.
    std::vector<ColumnSpec<Record>> take() { return std::move(m_list); }

private:
    std::vector<ColumnSpec<Record>> m_list;
};

// The reports table in order: Name, the plain settings, two unbound secondary time-period columns,
// FormatTableBorderBorder, then seven columns for each format item. Most Yes/No columns use
// NotNull, so a Null there fails the whole load, while AutoDomain, OverrideLog and OverrideDB use
// Truth and read Null as false.
std::vector<ColumnSpec<ReportSettings>> buildReportColumns() {
    using R = ReportSettings;
    Columns<R> c;
    c.add<&R::Name>("Name", T::Text, L::Text, E::AsIs);
    c.add<&R::Description>("Description", T::Text, L::Text, E::AsIs);
    c.add<&R::TimePeriod>("TimePeriod", T::Text, L::Text, E::AsIs);
    // AsStored keeps the stored value itself, Null or text, rather than turning Null into an empty
    // text as the Text rule does.
    c.add<&R::TimePeriodFrom>("TimePeriodFrom", T::Text255, L::AsStored, E::AsIs);
    c.add<&R::TimePeriodTo>("TimePeriodTo", T::Text255, L::AsStored, E::AsIs);
    c.addUnbound("TimePeriodFromSecondary", T::Text255);
    c.addUnbound("TimePeriodToSecondary", T::Text255);
    c.add<&R::Domain>("Domain", T::Text, L::Text, E::AsIs);
    c.add<&R::PrintDescriptions>("PrintDescriptions", T::YesNo, L::NotNull, E::AsIs);
    c.add<&R::OutputHTML>("OutputHTML", T::YesNo, L::NotNull, E::AsIs);
    c.add<&R::OutputText>("OutputText", T::YesNo, L::NotNull, E::AsIs);
    c.add<&R::OutputPlain>("OutputPlain", T::YesNo, L::NotNull, E::AsIs);
    c.add<&R::OutputEmail>("OutputEmail", T::YesNo, L::NotNull, E::AsIs);
    c.add<&R::URLOrTitle>("URLOrTitle", T::Integer, L::NullAsZero, E::AsIs);
    c.add<&R::DefaultDomain>("DefaultDomain", T::Text255, L::Text, E::Null);
    c.add<&R::TextType>("TextType", T::Integer, L::NullAsZero, E::AsIs);
    c.add<&R::AutoDomain>("AutoDomain", T::YesNo, L::Truth, E::AsIs);
    c.add<&R::IncludeExclude>("IncludeExclude", T::Integer, L::NotNull, E::AsIs);
    c.add<&R::IncludePages>("IncludePages", T::YesNo, L::NotNull, E::AsIs);
    c.add<&R::IncludeGraphics>("IncludeGraphics", T::YesNo, L::NotNull, E::AsIs);
    c.add<&R::IncludeAudio>("IncludeAudio", T::YesNo, L::NotNull, E::AsIs);
    c.add<&R::IncludeVideo>("IncludeVideo", T::YesNo, L::NotNull, E::AsIs);
    c.add<&R::IncludeApplications>("IncludeApplications", T::YesNo, L::NotNull, E::AsIs);
    c.add<&R::IncludeJava>("IncludeJava", T::YesNo, L::NotNull, E::AsIs);
    c.add<&R::IncludeDownloads>("IncludeDownloads", T::YesNo, L::NotNull, E::AsIs);
    c.add<&R::IncludeOther>("IncludeOther", T::YesNo, L::NotNull, E::AsIs);
    c.add<&R::IncludeErrors>("IncludeErrors", T::YesNo, L::NotNull, E::AsIs);
    c.add<&R::IncludeHours>("IncludeHours", T::Text, L::Text, E::AsIs);
    c.add<&R::IncludeDays>("IncludeDays", T::Text, L::Text, E::AsIs);
    c.add<&R::IncludeGroups>("IncludeGroups", T::Text, L::Text, E::AsIs);
    c.add<&R::IncludeVisitorIPs>("IncludeVisitorIPs", T::Text, L::Text, E::AsIs);
    c.add<&R::IncludeVisitorSiteNames>("IncludeVisitorSiteNames", T::Text, L::Text, E::AsIs);
    c.add<&R::IncludeProperties>("IncludeProperties", T::Text255, L::Text, E::Null);
    c.add<&R::IncludeEntryPages>("IncludeEntryPages", T::Text255, L::Text, E::Null);
    c.add<&R::IncludeEntrySources>("IncludeEntrySources", T::Text255, L::Text, E::Null);
    c.add<&R::IncludeAdNames>("IncludeAdNames", T::Text255, L::Text, E::Null);
    c.add<&R::IncludeAdGroups>("IncludeAdGroups", T::Text255, L::Text, E::Null);
    c.add<&R::OutputHTMLFile>("OutputHTMLFile", T::Text, L::Text, E::AsIs);
    c.add<&R::OutputTextFile>("OutputTextFile", T::Text, L::Text, E::AsIs);
    c.add<&R::OutputPlainFile>("OutputPlainFile", T::Text, L::Text, E::AsIs);
    c.add<&R::Template>("Template", T::Text, L::Text, E::AsIs);
    c.add<&R::PlainTextTemplate>("PlainTextTemplate", T::Text, L::Text, E::AsIs);
    c.add<&R::Update>("Update", T::YesNo, L::NotNull, E::AsIs);
    c.add<&R::UpdateOnlyDomain>("UpdateOnlyDomain", T::Text255, L::Text, E::Null);
    c.add<&R::UpdateOnlyURL>("UpdateOnlyURL", T::Text255, L::Text, E::Null);
    c.add<&R::DirName>("DirName", T::Text, L::Text, E::AsIs);
    c.add<&R::URL>("URL", T::Text, L::Text, E::AsIs);
    c.add<&R::Realm>("Realm", T::Text, L::Text, E::AsIs);
    c.add<&R::UserName>("UserName", T::Text, L::Text, E::AsIs);
    c.add<&R::ReverseDNSLookup>("ReverseDNSLookup", T::YesNo, L::NotNull, E::AsIs);
    c.add<&R::EmailList>("EmailList", T::Text, L::Text, E::AsIs);
    c.add<&R::EmailSubject>("EmailSubject", T::Text, L::Text, E::AsIs);
    c.add<&R::GIFDir>("GIFDir", T::Text, L::Text, E::AsIs);
    c.add<&R::GIFDeleteOld>("GIFDeleteOld", T::YesNo, L::NotNull, E::AsIs);
    c.add<&R::GraphBackColor>("GraphBackColor", T::Long, L::NotNull, E::AsIs);
    c.add<&R::OverrideLog>("OverrideLog", T::YesNo, L::Truth, E::AsIs);
    c.add<&R::LogSource>("LogSource", T::Integer, L::NullAsZero, E::AsIs);
    c.add<&R::LogFile>("LogFile", T::Text, L::Text, E::Null);
    c.add<&R::ODBCLogUserName>("ODBCLogUserName", T::Text255, L::Text, E::Null);
    c.add<&R::ODBCLogPassword>("ODBCLogPassword", T::Text255, L::Text, E::Null);
    // The member is spelled ODBCLogDataSource but the column string is ODBCLogDatasource; only the
    // string reaches SQL and the name lookups.
    c.add<&R::ODBCLogDataSource>("ODBCLogDatasource", T::Text255, L::Text, E::Null);
    c.add<&R::ODBCLogTable>("ODBCLogTable", T::Text255, L::Text, E::Null);
    c.add<&R::LogLineFormat>("LogLineFormat", T::Text, L::Text, E::Null);
    c.add<&R::OverrideDB>("OverrideDB", T::YesNo, L::Truth, E::AsIs);
    c.add<&R::DBSource>("DBSource", T::Integer, L::NullAsZero, E::AsIs);
    c.add<&R::DatabaseFile>("DatabaseFile", T::Text, L::Text, E::Null);
    c.add<&R::ODBCDBUserName>("ODBCDBUserName", T::Text255, L::Text, E::Null);
    c.add<&R::ODBCDBPassword>("ODBCDBPassword", T::Text255, L::Text, E::Null);
    c.add<&R::ODBCDBDatasource>("ODBCDBDatasource", T::Text255, L::Text, E::Null);
    c.add<&R::AssumeOneGroup>("AssumeOneGroup", T::YesNo, L::NotNull, E::AsIs);
    c.add<&R::UseSiteNameGroups>("UseSiteNameGroups", T::YesNo, L::NotNull, E::AsIs);
    c.add<&R::FormatTableBorderBorder>("FormatTableBorderBorder", T::Integer, L::NotNull, E::AsIs, true);
    // Format item i gives columns named "Format" + item name + property. For i = 0, formatItemName
    // returns Title, which gives FormatTitleAlignment through FormatTitleSize. Each lambda
    // captures i by value because the loop variable is gone before any accessor is called.
    for (int i = 0; i < kFormatItemCount; ++i) {
        const std::string base = std::string("Format") + formatItemName(i);
        c.addFormat(base + "Alignment", T::Integer, L::NotNull, [i](R& r) -> FieldRef { return &r.Format[i].Alignment; });
        c.addFormat(base + "BackColor", T::Long, L::NotNull, [i](R& r) -> FieldRef { return &r.Format[i].BackColor; });
        c.addFormat(base + "TextColor", T::Long, L::NotNull, [i](R& r) -> FieldRef { return &r.Format[i].TextColor; });
        c.addFormat(base + "Bold", T::YesNo, L::NotNull, [i](R& r) -> FieldRef { return &r.Format[i].Bold; });
        c.addFormat(base + "Italic", T::YesNo, L::NotNull, [i](R& r) -> FieldRef { return &r.Format[i].Italic; });
        c.addFormat(base + "Font", T::Text, L::NotNull, [i](R& r) -> FieldRef { return &r.Format[i].Font; });
        c.addFormat(base + "Size", T::Long, L::NotNull, [i](R& r) -> FieldRef { return &r.Format[i].Size; });
    }
    return c.take();
}

// Element-table columns, Name first, each writing an empty text as Null. MaxResults and MinHits
// use Narrow16, so on load a stored value outside the 16-bit range is refused. IncludeExclude uses
// TextValue, so text that is not a number loads as 0 instead of failing.
std::vector<ColumnSpec<ElementSettings>> buildElementColumns() {
    using R = ElementSettings;
    Columns<R> c;
    c.add<&R::Name>("Name", T::Text, L::NotNull, E::Null);
    c.add<&R::DisplayAs>("DisplayAs", T::Text, L::Text, E::Null);
    c.add<&R::Sequence>("Sequence", T::Integer, L::NotNull, E::Null);
    c.add<&R::Description>("Description", T::Text, L::Text, E::Null);
    c.add<&R::ElementType>("ElementType", T::Integer, L::NotNull, E::Null);
    c.add<&R::CalcType>("CalcType", T::Integer, L::NotNull, E::Null);
    c.add<&R::Report>("Report", T::Text, L::Text, E::Null);
    c.add<&R::GraphStyle>("GraphStyle", T::Integer, L::NotNull, E::Null);
    c.add<&R::CrosstabDown>("CrosstabDown", T::Text, L::Text, E::Null);
    c.add<&R::CrosstabAcross>("CrosstabAcross", T::Text, L::Text, E::Null);
    c.add<&R::DisplayTable>("DisplayTable", T::YesNo, L::NotNull, E::Null);
    c.add<&R::DisplayGraph>("DisplayGraph", T::YesNo, L::NotNull, E::Null);
    c.add<&R::ShowHits>("ShowHits", T::YesNo, L::NotNull, E::Null);
    c.add<&R::ShowAverageHits>("ShowAverageHits", T::YesNo, L::NotNull, E::Null);
    c.add<&R::ShowPercentOfHits>("ShowPercentOfHits", T::YesNo, L::NotNull, E::Null);
    c.add<&R::ShowBytes>("ShowBytes", T::YesNo, L::NotNull, E::Null);
    c.add<&R::ShowDelay>("ShowDelay", T::YesNo, L::NotNull, E::Null);
    c.add<&R::ShowAvgTimeViewed>("ShowAvgTimeViewed", T::YesNo, L::NotNull, E::Null);
    c.add<&R::ShowVisits>("ShowVisits", T::YesNo, L::NotNull, E::Null);
    c.add<&R::ShowAvgVisits>("ShowAvgVisits", T::YesNo, L::NotNull, E::Null);
    c.add<&R::Grouping>("Grouping", T::Text, L::Text, E::Null);
    c.add<&R::Sort>("Sort", T::Text, L::Text, E::Null);
    c.add<&R::TimeConsolidation>("TimeConsolidation", T::Integer, L::NotNull, E::Null);
    c.add<&R::MaxResults>("MaxResults", T::Integer, L::Narrow16, E::Null);
    c.add<&R::ItemsOrPercent>("ItemsOrPercent", T::Integer, L::NullAsZero, E::Null);
    c.add<&R::TopBottom>("TopBottom", T::Integer, L::NotNull, E::Null);
    c.add<&R::MinHits>("MinHits", T::Integer, L::Narrow16, E::Null);
    c.add<&R::IgnoreThisDomain>("IgnoreThisDomain", T::Text255, L::Text, E::Null);
    c.add<&R::UseDomainNotURL>("UseDomainNotURL", T::YesNo, L::NotNull, E::Null);
    c.add<&R::SubstituteGroupForURL>("SubstituteGroupForURL", T::YesNo, L::NotNull, E::Null);
    c.add<&R::AlwaysShowAsTable>("AlwaysShowAsTable", T::YesNo, L::NotNull, E::Null);
    c.add<&R::OverrideFilter>("OverrideFilter", T::YesNo, L::NotNull, E::Null);
    c.add<&R::IncludeExclude>("IncludeExclude", T::Integer, L::TextValue, E::Null);
    c.add<&R::IncludePages>("IncludePages", T::YesNo, L::NotNull, E::Null);
    c.add<&R::IncludeGraphics>("IncludeGraphics", T::YesNo, L::NotNull, E::Null);
    c.add<&R::IncludeAudio>("IncludeAudio", T::YesNo, L::NotNull, E::Null);
    c.add<&R::IncludeVideo>("IncludeVideo", T::YesNo, L::NotNull, E::Null);
    c.add<&R::IncludeApplications>("IncludeApplications", T::YesNo, L::NotNull, E::Null);
    c.add<&R::IncludeJava>("IncludeJava", T::YesNo, L::NotNull, E::Null);
    c.add<&R::IncludeDownloads>("IncludeDownloads", T::YesNo, L::NotNull, E::Null);
    c.add<&R::IncludeOther>("IncludeOther", T::YesNo, L::NotNull, E::Null);
    c.add<&R::IncludeErrors>("IncludeErrors", T::YesNo, L::NotNull, E::Null);
    c.add<&R::URL>("URL", T::Text255, L::Text, E::Null);
    c.add<&R::DirName>("DirName", T::Text255, L::Text, E::Null);
    c.add<&R::UserName>("UserName", T::Text255, L::Text, E::Null);
    c.add<&R::Realm>("Realm", T::Text255, L::Text, E::Null);
    c.add<&R::Domain>("Domain", T::Text255, L::Text, E::Null);
    c.add<&R::IncludeHours>("IncludeHours", T::Text255, L::Text, E::Null);
    c.add<&R::IncludeDays>("IncludeDays", T::Text255, L::Text, E::Null);
    c.add<&R::IncludeGroups>("IncludeGroups", T::Text255, L::Text, E::Null);
    c.add<&R::IncludeVisitorIPs>("IncludeVisitorIPs", T::Text255, L::Text, E::Null);
    c.add<&R::IncludeVisitorSiteNames>("IncludeVisitorSiteNames", T::Text255, L::Text, E::Null);
    c.add<&R::IncludeProperties>("IncludeProperties", T::Text255, L::Text, E::Null);
    c.add<&R::IncludeEntryPages>("IncludeEntryPages", T::Text255, L::Text, E::Null);
    c.add<&R::IncludeEntrySources>("IncludeEntrySources", T::Text255, L::Text, E::Null);
    c.add<&R::IncludeAdNames>("IncludeAdNames", T::Text255, L::Text, E::Null);
    c.add<&R::IncludeAdGroups>("IncludeAdGroups", T::Text255, L::Text, E::Null);
    c.add<&R::AdCategorize>("AdCategorize", T::Long, L::NullAsZero, E::Null);
    return c.take();
}

// Linear search that ignores case through equalsNoCase; the first match wins. An unknown name
// throws std::out_of_range with a message such as "no column Foo".
template <class Record>
ColumnType typeByName(const std::vector<ColumnSpec<Record>>& columns, const std::string& name) {
    for (const auto& c : columns)
        if (equalsNoCase(c.name, name)) return c.type;
    throw std::out_of_range("no column " + name);
}

}  // namespace

// Built on the first call and kept for the program's life. C++ initialises the static once even
// when two threads call at the same time, and every call returns the same vector.
const std::vector<ColumnSpec<ReportSettings>>& reportColumns() {
    static const std::vector<ColumnSpec<ReportSettings>> columns = buildReportColumns();
    return columns;
}

const std::vector<ColumnSpec<ElementSettings>>& elementColumns() {
    static const std::vector<ColumnSpec<ElementSettings>> columns = buildElementColumns();
    return columns;
}

// Both lookups go through the cached lists, so the first call to either one also builds its list.
ColumnType reportColumnType(const std::string& name) { return typeByName(reportColumns(), name); }
ColumnType elementColumnType(const std::string& name) { return typeByName(elementColumns(), name); }

// The text after the quoted name depends on the type. For Text255, a column named URL gets TEXT
// COLLATE NOCASE plus a CHECK constraint named URL_length that holds length() to at most 255.
// YesNo becomes BOOLEAN, Integer becomes SMALLINT and Long becomes INTEGER, each with DEFAULT 0.
std::string columnDefinition(const std::string& name, ColumnType type) {
    const std::string quoted = db::quoteIdentifier(name);
    switch (type) {
    case ColumnType::Text:
        return quoted + " TEXT COLLATE NOCASE";
    case ColumnType::Text255:
        return quoted + " TEXT COLLATE NOCASE CONSTRAINT " + db::quoteIdentifier(name + "_length") + " CHECK (length(" +
               quoted + ") <= 255)";
    case ColumnType::YesNo:
        return quoted + " BOOLEAN DEFAULT 0";
    case ColumnType::Integer:
        return quoted + " SMALLINT DEFAULT 0";
    case ColumnType::Long:
        return quoted + " INTEGER DEFAULT 0";
    }
    // Reached only by a value outside the enum's five named members; the column is then just its
    // quoted name with no type.
    return quoted;
}

}  // namespace sestral::designer
