// The engine error number that a database call throws.
#pragma once

#include <functional>

#include "db/error.h"

namespace sestral::test {

// The number of the DbError that f throws; 0 when it throws none.
inline int dbErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const db::DbError& e) {
        return e.number();
    }
    return 0;
}

}  // namespace sestral::test
