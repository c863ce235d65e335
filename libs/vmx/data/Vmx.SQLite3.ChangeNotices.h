#pragma once
// A connection's change checks held back for the length of a command that writes many rows or
// objects: each statement of it would otherwise compare the versions and notify every listener,
// where one check once it is done sees the whole change.
#include "Vmx.Exceptions.h"
#include "Vmx.SQLite3.Database.h"

namespace vmx {

class TChangeNotificationsOff
{
public:
    explicit TChangeNotificationsOff(TDLSQLiteDatabase &db) : m_db(db) { db.DisableChangeNotifications(); }
    // The check it ends with failing is handed to the process's handler: the command's own
    // outcome is what its caller reports.
    ~TChangeNotificationsOff()
    {
        try {
            m_db.EnableChangeNotifications();
        } catch (...) {
            HandleCurrentException();
        }
    }
    TChangeNotificationsOff(const TChangeNotificationsOff &) = delete;
    TChangeNotificationsOff &operator=(const TChangeNotificationsOff &) = delete;

private:
    TDLSQLiteDatabase &m_db;
};

} // namespace vmx
