// Ridding a log database of the indexes its layout retired (schema.h, retiredIndexNames):
// files made before carry them, and every stored request paid for them without a query
// using them. The version stays as it is: the layout step is not an upgrade, it is taken at
// any open that finds such an index, and taking it again changes nothing.
#pragma once

#include <string>

#include "db/database.h"

namespace sestral::logdb {

// Whether the open database still has any of the retired indexes.
bool HasRetiredIndexes(db::Database& database);

// Drops the retired indexes of the file at `path`, in one transaction, under the file's
// exclusive lock (so that no other opener holds a statement planned with one of them). False
// when the file is in use (3045): a later open takes the step. Other failures throw DbError,
// with the file as it was.
bool DropRetiredIndexes(const std::string& path);

}  // namespace sestral::logdb
