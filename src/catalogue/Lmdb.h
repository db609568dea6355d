#pragma once

#include "CatalogueError.h"

#include <lmdb.h>

#include <cstddef>

// The few pieces of LMDB the store is written with: a transaction aborted unless committed, and
// results turned into catalogue errors.
namespace Lmdb {

class Transaction {
public:
    // Throws writeFailed (write) or unreadable (read) when no transaction can begin.
    Transaction(MDB_env *env, bool write);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    MDB_txn *get() const { return m_txn; }
    // Throws writeFailed, naming a full disk as such.
    void commit();

private:
    MDB_txn *m_txn = nullptr;
};

// Throws `code` with LMDB's text unless rc is 0.
void check(int rc, CatalogueError::Code code);

inline MDB_val value(const void *data, std::size_t size) { return MDB_val { size, const_cast<void *>(data) }; }

} // namespace Lmdb
