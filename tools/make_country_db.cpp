// Build step: makes the shipped country-code database (the [country codes] table that new
// log databases copy into Org) from the tab-separated data file.
//
//   make_country_db <country_codes.tsv> <KESTROMD.MDB>
//
// Each line that is not empty and does not start with '#' holds four tab-separated fields:
// Extension, Country, Region, Organization; an empty field is stored as Null. A row whose
// extension is empty, longer than three characters or already given is refused, and so is a
// line with another number of fields: the build stops with the line named. The database is
// written under a temporary name and renamed into place, in rollback-journal mode so that it
// can be opened read-only from a read-only folder.
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

// Characters, not bytes: an extension is plain ASCII anyway, but count honestly.
std::size_t characters(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

struct Row {
    std::string fields[4];
};

bool fail(const std::string& message) {
    std::cerr << "make_country_db: " << message << "\n";
    return false;
}

bool readRows(const std::string& path, std::vector<Row>& rows) {
    std::ifstream in(path);
    if (!in) return fail("cannot read " + path);
    std::set<std::string> seen;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        const std::vector<std::string> fields = splitTabs(line);
        if (fields.size() != 4) return fail(where + "expected 4 tab-separated fields, found " + std::to_string(fields.size()));
        const std::string& extension = fields[0];
        if (extension.empty() || characters(extension) > 3)
            return fail(where + "the extension '" + extension + "' must have one to three characters");
        std::string folded;
        for (char c : extension) folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (!seen.insert(folded).second) return fail(where + "the extension '" + extension + "' is given twice");
        Row row;
        for (int i = 0; i < 4; ++i) row.fields[i] = fields[i];
        rows.push_back(row);
    }
    if (rows.empty()) return fail(path + " holds no rows");
    return true;
}

bool check(sqlite3* db, int rc, const char* what) {
    if (rc == SQLITE_OK || rc == SQLITE_DONE) return true;
    return fail(std::string(what) + ": " + sqlite3_errmsg(db));
}

bool writeDatabase(const std::string& path, const std::vector<Row>& rows) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        fail("cannot create " + path + ": " + sqlite3_errmsg(db));
        sqlite3_close(db);
        return false;
    }
    bool ok = check(db, sqlite3_exec(db, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr), "journal mode") &&
              check(db,
                    sqlite3_exec(db,
                                 "BEGIN; CREATE TABLE \"country codes\" (Extension TEXT NOT NULL, Country TEXT, "
                                 "Region TEXT, Organization TEXT)",
                                 nullptr, nullptr, nullptr),
                    "create table");
    sqlite3_stmt* insert = nullptr;
    if (ok)
        ok = check(db,
                   sqlite3_prepare_v2(db,
                                      "INSERT INTO \"country codes\" (Extension, Country, Region, Organization) "
                                      "VALUES (?1, ?2, ?3, ?4)",
                                      -1, &insert, nullptr),
                   "prepare");
    for (const Row& row : rows) {
        if (!ok) break;
        for (int i = 0; i < 4; ++i) {
            const std::string& f = row.fields[i];
            if (f.empty())
                sqlite3_bind_null(insert, i + 1);
            else
                sqlite3_bind_text(insert, i + 1, f.c_str(), static_cast<int>(f.size()), SQLITE_TRANSIENT);
        }
        ok = check(db, sqlite3_step(insert), "insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    if (ok) ok = check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
    if (sqlite3_close(db) != SQLITE_OK) ok = fail("cannot close " + path);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_country_db <country_codes.tsv> <KESTROMD.MDB>\n";
        return 2;
    }
    const std::string target = argv[2];
    const std::string temporary = target + ".tmp";
    std::vector<Row> rows;
    if (!readRows(argv[1], rows)) return 1;
    std::remove(temporary.c_str());
    std::remove((temporary + "-journal").c_str());
    if (!writeDatabase(temporary, rows) || std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::remove(temporary.c_str());
        std::cerr << "make_country_db: " << target << " was not written\n";
        return 1;
    }
    return 0;
}
