/*
 * Every nonzero LMDB result becomes an exception, worded from the code alone except in a failed
 * commit, which also passes the environment's folder.
 */
#include "Lmdb.h"

#include "StoreErrorText.h"

using CatalogueError::Code;

namespace Lmdb {

Transaction::Transaction(MDB_env *env, bool write)
{
    const int rc = mdb_txn_begin(env, nullptr, write ? 0 : MDB_RDONLY, &m_txn);
    if (rc != 0)
        throw CatalogueError::make(write ? Code::writeFailed : Code::unreadable, StoreErrorText::ofLmdb(rc));
}

Transaction::~Transaction()
{
    if (m_txn)
        mdb_txn_abort(m_txn);
}

void Transaction::commit()
{
    // Taken first because the commit frees the transaction, and the error path still needs the
    // environment.
    MDB_env *env = mdb_txn_env(m_txn);
    const int rc = mdb_txn_commit(m_txn);
    // Cleared even on failure: LMDB has freed the handle either way, and the destructor must not
    // abort it again.
    m_txn = nullptr;
    if (rc != 0) {
        const char *folder = nullptr;
        mdb_env_get_path(env, &folder);
        throw CatalogueError::make(Code::writeFailed, StoreErrorText::ofWriteFailure(folder ? folder : "/", rc));
    }
}

void check(int rc, Code code)
{
    if (rc != 0)
        throw CatalogueError::make(code, StoreErrorText::ofLmdb(rc));
}

} // namespace Lmdb
