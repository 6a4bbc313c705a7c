/*
 * Loads the login history, adds one record made from the configured user and returns the history's
 * path if that worked.
 */
#include "LoginSeeder.h"

#include "LoginHistory.h"
#include "LoginRecord.h"
#include "ServiceConfig.h"

QString SeedLoginHistory(const ServiceConfig &config)
{
    LoginHistory history;
    history.Load();
    LoginRecord record;
    record.Set(config.userName, QString(), true, config.userId, config.loginToken, 0, QString(), QString(), false);
    if (!history.Add(record))
        return QString();
    return history.FilePath();
}
