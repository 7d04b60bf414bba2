// The SQL functions every connection of the layer carries. Database registers them on each
// connection it opens; a connection made some other way must call registerStandardFunctions
// itself before running the system's queries.
#pragma once

struct sqlite3;

namespace sestral::db {

// Registers, on one connection:
//   like(pattern, text)   replaces SQLite's LIKE and NOT LIKE with the rules of jetLike()
//                         (jet_like.h); a NULL on either side gives NULL
//   like(p, t, escape)    rejected: these patterns have no escape character
// Every function added here must be deterministic and innocuous (connections run with
// trusted_schema off, so a view or trigger of a foreign file may call only innocuous ones).
// Throws DbError when a registration fails.
void registerStandardFunctions(sqlite3* db);

}  // namespace sestral::db
