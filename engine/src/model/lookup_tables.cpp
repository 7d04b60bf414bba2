/*
 * Describes the 21 lookup kinds by table, key column and id column, with entry 0 left empty so
 * kind numbers index the array directly. lookupKeySize reads each key column's size from the
 * schema once. InitTables derives the local time bias.
 */
#include "model/lookup_tables.h"

#include <ctime>

#include "logdb/schema.h"

namespace orvasta {

const std::array<LookupTableInfo, 22>& lookupTables() {
    static const std::array<LookupTableInfo, 22> tables = {{
        {"", "", ""},
        {"iApplication", "Application", "ApplicationID"},
        {"iApplicationArgument", "Application_Argument", "ApplicationArgumentID"},
        {"iClient", "Client", "ClientID"},
        {"iDateInfo", "Day", "DateInfoID"},
        {"iDirectory", "Directory", "DirectoryID"},
        {"iDomain", "Domain", "DomainID"},
        {"iEmailName", "Email_Name", "EmailNameID"},
        {"iHour", "Year_and_Hour", "HourID"},
        {"iIP", "IP", "IPID"},
        {"iObjectType", "Object_Type", "ObjectTypeID"},
        {"iRealm", "Realm", "RealmID"},
        {"iRedirect", "Redirect", "RedirectID"},
        {"iRequestType", "Request_Type", "RequestTypeID"},
        {"iSource", "Source_URL", "SourceID"},
        {"iURL", "URL", "URLID"},
        {"iUserName", "User_Name", "UserNameID"},
        {"iCookie", "Cookie", "CookieID"},
        {"iParameterNames", "Parameter", "ParamID"},
        {"iParameters", "ID", ""},
        {"iSourceParameterNames", "SourceParameter", "SourceParamID"},
        {"iSourceParameters", "ID", ""},
    }};
    return tables;
}

int lookupKeySize(int kind) {
    // The sizes are computed once, on the first call; a table or column the schema lacks gives
    // size 0.
    static const std::array<int, 22> sizes = [] {
        std::array<int, 22> out{};
        for (int k = 1; k <= 21; ++k) {
            const auto* table = sestral::logdb::findTable(lookupTables()[k].table);
            const auto* column = table ? table->column(lookupTables()[k].keyColumn) : nullptr;
            out[k] = column ? column->size : 0;
        }
        return out;
    }();
    // A kind outside 1..21 gives 0 rather than indexing out of range.
    return kind >= 1 && kind <= 21 ? sizes[kind] : 0;
}

ImportConstants InitTables() {
    ImportConstants c;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // tm_gmtoff is in seconds east of UTC, so UTC+2 gives 7200 / 60 = 120 minutes; if localtime_r
    // fails, TimeBias keeps its default.
    if (::localtime_r(&now, &local)) c.TimeBias = static_cast<std::int16_t>(local.tm_gmtoff / 60);
    return c;
}

}  // namespace orvasta
