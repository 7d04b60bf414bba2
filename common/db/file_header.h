// The header that begins every SQLite database file, read from the file itself (links
// followed) without opening it as a database: nothing is written, and no lock or side file is
// made beside it, whoever else has it open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace sestral::db {

inline constexpr std::size_t kHeaderSize = 100;
enum class HeaderRead { Ok, Missing, Empty, Short, Failed };
HeaderRead readHeader(const std::string& path, unsigned char (&header)[kHeaderSize]);
// The mark a header carries (SQLite's application_id, 0 for none); nullopt for bytes that are
// not an SQLite header.
std::optional<std::int32_t> headerMark(const unsigned char (&header)[kHeaderSize]);
// Whether the file at the name begins with an SQLite header carrying `mark`: a database made
// there with that mark (OpenOptions::applicationId), not bytes another program wrote.
bool holdsMarkedHeader(const std::string& path, std::int32_t mark);

}  // namespace sestral::db
