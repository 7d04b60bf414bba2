// Giving a log database the columns its layout gained without a new version (schema.h,
// addedColumns): files made before lack them. The version stays as it is: the layout step is
// not an upgrade, every open takes it, and taking it again changes nothing. Unlike dropping
// an index, adding a column wants no exclusive use of the file: other openers' statements are
// prepared again by SQLite when they meet the new layout.
#pragma once

#include "db/database.h"

namespace sestral::logdb {

// Adds each added column that the open database lacks, with the layout's definition, in one
// write transaction (so that two openers never both add one). True when it added any. Throws
// DbError, with the file as it was.
bool AddLayoutColumns(db::Database& database);

}  // namespace sestral::logdb
