#include "db/transaction.h"

#include <algorithm>

#include "db/database_impl.h"

namespace sestral::db {

Transaction::Transaction(Database& db) : m_impl(&db.impl()) {
    auto& stack = m_impl->transactions;
    // With no transaction open in SQLite, any levels still listed were undone by SQLite
    // itself (a disk-full or I/O error ends the whole transaction); they are over.
    if (sqlite3_get_autocommit(m_impl->db)) {
        for (Database::Impl** level : stack) *level = nullptr;
        stack.clear();
        m_outermost = true;
    }
    m_level = static_cast<int>(stack.size()) + 1;
    if (m_outermost)
        // A read-only connection cannot take the write lock; its transactions only read.
        m_impl->run(m_impl->readOnly ? "BEGIN" : "BEGIN IMMEDIATE");
    else
        m_impl->run(("SAVEPOINT " + savepointName()).c_str());
    stack.push_back(&m_impl);
}

Transaction::~Transaction() {
    try {
        rollback();
    } catch (...) {
        // Nothing can be reported from here; SQLite ends a transaction left open when the
        // connection closes.
    }
}

std::string Transaction::savepointName() const { return "level" + std::to_string(m_level); }

std::size_t Transaction::position() const {
    auto& stack = m_impl->transactions;
    return static_cast<std::size_t>(std::find(stack.begin(), stack.end(), &m_impl) - stack.begin());
}

bool Transaction::isActive() const { return m_impl && position() < m_impl->transactions.size(); }

void Transaction::endFrom(std::size_t pos) {
    auto& stack = m_impl->transactions;
    // This level's link is the first cleared.
    for (std::size_t i = pos; i < stack.size(); ++i) *stack[i] = nullptr;
    stack.resize(pos);
}

void Transaction::commit() {
    if (!isActive()) throw DbError(err::kGeneral, "The transaction is no longer open.");
    std::size_t pos = position();
    if (pos + 1 != m_impl->transactions.size())
        throw DbError(err::kGeneral, "An inner transaction is still open.");
    if (sqlite3_get_autocommit(m_impl->db))
        throw DbError(err::kGeneral, "The transaction was already undone by the database.");
    // On failure the level stays open, so that the destructor rolls it back.
    m_impl->run(m_outermost ? "COMMIT" : ("RELEASE " + savepointName()).c_str());
    endFrom(pos);
}

void Transaction::rollback() {
    if (!isActive()) return;
    Database::Impl* impl = m_impl;
    std::size_t pos = position();
    // The level ends whatever happens below: a failed rollback must not leave it listed.
    endFrom(pos);
    if (sqlite3_get_autocommit(impl->db)) return;
    if (m_outermost) {
        impl->run("ROLLBACK");
    } else {
        std::string name = savepointName();
        impl->run(("ROLLBACK TO " + name).c_str());
        impl->run(("RELEASE " + name).c_str());
    }
}

}  // namespace sestral::db
