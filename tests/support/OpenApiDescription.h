#pragma once

#include "LoopbackHttpPeer.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

// An OpenAPI 3 description of a service (a YAML file, read through python3-yaml), to check what a client sends to
// the service, or what a test peer answers in its name, against what the service itself documents. It knows the
// parts of JSON Schema such descriptions use: type, enum, properties, required, items, maxItems, minimum, maximum,
// allOf and $ref within the document.
class OpenApiDescription
{
public:
    static std::optional<OpenApiDescription> load(const QString &yamlPath, QString *error);

    // The request matches an operation of the description: path and method exist; the security requirement is met
    // (an API key in the header it names); every required parameter is there and no query parameter is unknown;
    // the body's content type is one the operation takes, and the body is valid against its schema.
    ::testing::AssertionResult checkRequest(const LoopbackHttpPeer::Request &request) const;
    // A JSON answer is valid against the operation's schema for that status.
    ::testing::AssertionResult checkJsonAnswer(const QByteArray &method, const QByteArray &path, int status,
                                               const QByteArray &body) const;

private:
    explicit OpenApiDescription(QJsonObject document)
        : m_document(std::move(document))
    {
    }

    QJsonObject operation(const QByteArray &method, const QByteArray &path, QString *error) const;
    QJsonObject resolve(QJsonObject object) const;
    void validate(const QJsonValue &value, const QJsonObject &schema, const QString &where,
                  QStringList &problems) const;

    QJsonObject m_document;
};
