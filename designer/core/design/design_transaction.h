// The transaction of one design visit: begun when the design window has been filled with the
// report's outline, held while the window is open (the scheduler instance keeps reading the
// file meanwhile, the database being in WAL mode), committed by OK and rolled back by
// Cancel. Everything the design window, the toolbox and the element properties write between
// begin and end, secrets included, is undone together by a rollback.
//
// The database may undo the transaction by itself (SQLite ends it after a disk-full or I/O
// error). undone() then tells so, and every later write of the visit is refused with
// kHeldTransactionUndone (reportdb/report_database.h) instead of being committed on its own; the
// visit has to end.
#pragma once

#include <optional>

#include "reportdb/report_database.h"

namespace sestral::designer {

class DesignTransaction {
public:
    // Begins the transaction. The database must outlive this object.
    explicit DesignTransaction(ReportDatabase& database);
    // Rolls back when still open.
    ~DesignTransaction();
    DesignTransaction(const DesignTransaction&) = delete;
    DesignTransaction& operator=(const DesignTransaction&) = delete;

    // Throws ReportError or db::DbError when the commit fails; everything of the visit is
    // undone then, and the transaction is over either way.
    void commit();
    void rollback();
    bool isOpen() const;
    // Still open for us, but the database no longer holds it.
    bool undone() const;

private:
    void release();

    ReportDatabase& m_database;
    std::optional<ReportTransaction> m_transaction;
};

}  // namespace sestral::designer
