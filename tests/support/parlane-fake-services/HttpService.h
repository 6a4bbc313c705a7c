#pragma once

#include "FakeHttpServer.h"

#include <QJsonObject>

// One cloud service behind the fake HTTP server.
class HttpService
{
public:
    virtual ~HttpService() = default;

    // Answers the request when it is one of this service's; false leaves it
    // to the next service.
    virtual bool handle(const FakeHttpRequest &request, FakeHttpResponse *response) = 0;

protected:
    static QString queryValue(const FakeHttpRequest &request, const QString &name)
    {
        return request.query.queryItemValue(name, QUrl::FullyDecoded);
    }

    // Every query item, decoded, in request order; repeated keys keep the last.
    static QJsonObject queryObject(const FakeHttpRequest &request)
    {
        QJsonObject object;
        const auto items = request.query.queryItems(QUrl::FullyDecoded);
        for (const auto &item : items)
            object.insert(item.first, item.second);
        return object;
    }

    static FakeHttpResponse json(const QByteArray &body, int status = 200)
    {
        FakeHttpResponse response;
        response.status = status;
        response.body = body;
        return response;
    }
};
