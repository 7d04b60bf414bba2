// A transaction scope on a Database. The outermost level begins with BEGIN IMMEDIATE (so a
// writer takes the write lock at once, waiting the busy timeout, instead of failing half
// way); levels opened inside it are savepoints, so transactions nest. Each level commits or
// rolls back on its own: an inner rollback undoes only the inner work. A level that is
// neither committed nor rolled back when it goes is rolled back.
//
// Levels end innermost first. Committing a level while an inner one is open throws; rolling
// one back also rolls back and ends every level inside it. A level whose work SQLite already
// undid (after a disk-full or I/O error) rolls back as a no-op.
#pragma once

#include <cstddef>
#include <string>

#include "db/database.h"

namespace sestral::db {

class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();
    void rollback();

    // Still open: neither committed nor rolled back (by itself or by an outer level).
    bool isActive() const;
    bool isOutermost() const { return m_outermost; }

private:
    std::size_t position() const;
    void endFrom(std::size_t position);
    std::string savepointName() const;

    Database::Impl* m_impl = nullptr;  // cleared when the Database goes first
    int m_level = 0;
    bool m_outermost = false;
};

}  // namespace sestral::db
