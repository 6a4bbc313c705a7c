/*
 * Records each usage report in the log and answers with an empty JSON object.
 */
#include "UsageLogService.h"

#include "ServiceLog.h"

#include <QJsonArray>

UsageLogService::UsageLogService(ServiceLog &log)
    : m_log(log)
{
}

bool UsageLogService::handle(const FakeHttpRequest &request, FakeHttpResponse *response)
{
    if (request.path != QLatin1String("/api/log"))
        return false;

    // The pairs in their order, as the report sent them.
    QJsonArray pairs;
    // A JSON object keeps neither the order nor repeated names, so the pairs are logged as an
    // array of two-element arrays as well.
    const auto items = request.query.queryItems(QUrl::FullyDecoded);
    for (const auto &item : items)
        pairs.append(QJsonArray{item.first, item.second});
    const QJsonObject fields{{QStringLiteral("query"), queryObject(request)}, {QStringLiteral("pairs"), pairs}};
    m_log.write(QStringLiteral("usage"), QStringLiteral("report"), fields);
    *response = json("{}");
    return true;
}
