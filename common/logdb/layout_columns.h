// Giving a log database the columns its layout gained without a new version (schema.h,
// addedColumns): files made before lack them. The version stays as it is: the layout step is
// not an upgrade, every open takes it, and taking it again changes nothing. Unlike dropping
// an index, adding a column wants no exclusive use of the file: other openers' statements are
// prepared again by SQLite when they meet the new layout.
#pragma once

#include <functional>
#include <string_view>

#include "db/database.h"

namespace sestral::logdb {

// Adds each added column that the open database lacks, with the layout's definition, in one
// write transaction (so that two openers never both add one). True when it added any; the
// file, made by an earlier version, then loses the permissions of others as well
// (withdrawOthersPermissions, identity.h), and `diagnostics`, when given, is told its old and
// new mode. Throws DbError, with the file as it was.
bool AddLayoutColumns(db::Database& database, const std::function<void(std::string_view)>& diagnostics = {});

}  // namespace sestral::logdb
