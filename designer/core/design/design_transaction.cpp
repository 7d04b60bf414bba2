/*
 * Holds one ReportTransaction in an optional, so an empty optional means the visit has ended, and
 * counts itself in the database's m_held while open. release() is the only place that ends it: it
 * empties the optional and lowers m_held, so a commit, a rollback and the destructor together undo
 * the constructor's increment once.
 */
#include "design/design_transaction.h"

namespace sestral::designer {

DesignTransaction::DesignTransaction(ReportDatabase& database) : m_database(database) {
    m_transaction.emplace(database);
    ++m_database.m_held;
}

DesignTransaction::~DesignTransaction() { rollback(); }

void DesignTransaction::release() {
    if (!m_transaction) return;
    m_transaction.reset();
    --m_database.m_held;
}

void DesignTransaction::commit() {
    if (!m_transaction) throw ReportError("The design transaction has already ended");
    try {
        // A failed commit still releases before rethrowing, so m_held is not left raised.
        m_transaction->commit();
    } catch (...) {
        release();
        throw;
    }
    release();
}

void DesignTransaction::rollback() {
    if (!m_transaction) return;
    m_transaction->rollback();
    release();
}

bool DesignTransaction::isOpen() const { return m_transaction.has_value(); }

// True only while this object still holds the transaction but the connection is no longer inside
// one.
bool DesignTransaction::undone() const { return m_transaction && !m_database.db().inTransaction(); }

}  // namespace sestral::designer
