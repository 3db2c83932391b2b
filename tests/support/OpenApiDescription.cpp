/*
 * Loads an OpenAPI YAML file by having python3 turn it into JSON, and keeps the resulting object
 * for its checks. operation() finds an operation by its path and then by its lower-cased method.
 * resolve() follows local $ref chains. validate() walks a schema recursively and appends readable
 * problems instead of stopping at the first. checkRequest() checks security, parameters and body
 * against the operation. checkJsonAnswer() picks the response schema by status code and validates
 * the body against it.
 */
#include "OpenApiDescription.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QUrlQuery>

std::optional<OpenApiDescription> OpenApiDescription::load(const QString &yamlPath, QString *error)
{
    QProcess python;
    // The YAML path is passed as argv[1], so it is never spliced into the script. default=str
    // turns values that JSON cannot hold, such as YAML dates, into strings.
    python.start(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import json, sys, yaml; json.dump(yaml.safe_load(open(sys.argv[1], encoding='utf-8')), "
                        "sys.stdout, default=str)"),
         yamlPath});
    // A timeout after 60 s, a crash or a nonzero exit all end here. A missing yaml module or bad
    // YAML shows up as a nonzero exit, and Python's stderr goes into the message.
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        *error = QStringLiteral("python3 with the yaml module could not read %1: %2")
                     .arg(yamlPath, QString::fromUtf8(python.readAllStandardError()));
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(python.readAllStandardOutput(), &parseError);
    // A top-level YAML scalar or list also ends here. parseError only carries text when the output
    // was not JSON at all.
    if (!document.isObject()) {
        *error = QStringLiteral("%1 did not convert to a JSON object: %2").arg(yamlPath, parseError.errorString());
        return std::nullopt;
    }
    return OpenApiDescription(document.object());
}

QJsonObject OpenApiDescription::operation(const QByteArray &method, const QByteArray &path, QString *error) const
{
    const QJsonObject paths = m_document.value(QStringLiteral("paths")).toObject();
    // The path key is looked up exactly as written, so a templated key such as /items/{id} only
    // matches a path spelled the same way.
    const QJsonValue item = paths.value(QString::fromUtf8(path));
    if (!item.isObject()) {
        *error = QStringLiteral("no path %1").arg(QString::fromUtf8(path));
        return {};
    }
    // OpenAPI keys operations in lower case, so "POST" becomes "post". A missing operation still
    // returns an empty object, and callers treat that emptiness as failure.
    const QJsonValue operation = item.toObject().value(QString::fromUtf8(method).toLower());
    if (!operation.isObject())
        *error = QStringLiteral("no %1 operation on %2").arg(QString::fromUtf8(method), QString::fromUtf8(path));
    return operation.toObject();
}

QJsonObject OpenApiDescription::resolve(QJsonObject object) const
{
    // At most 16 hops are followed, so a reference cycle stops instead of looping. Keys written
    // beside a $ref are dropped, because the object is replaced by its target.
    for (int depth = 0; depth < 16 && object.contains(QStringLiteral("$ref")); ++depth) {
        const QString ref = object.value(QStringLiteral("$ref")).toString();
        // Only references inside the document, such as "#/components/schemas/Item", are followed.
        // Any other reference gives an empty schema, and validate() accepts anything against an
        // empty schema.
        if (!ref.startsWith(QLatin1String("#/")))
            return {};
        QJsonValue target = m_document;
        // "#/components/schemas/Item" is walked as components, then schemas, then Item. A missing
        // step yields an empty object.
        for (const QString &part : ref.mid(2).split(QLatin1Char('/')))
            target = target.toObject().value(part);
        object = target.toObject();
    }
    return object;
}

void OpenApiDescription::validate(const QJsonValue &value, const QJsonObject &given, const QString &where,
                                  QStringList &problems) const
{
    const QJsonObject schema = resolve(given);
    // Each allOf part is checked against the same value and location and adds its own problems.
    // The schema's own keywords are then checked as well.
    for (const QJsonValue &part : schema.value(QStringLiteral("allOf")).toArray())
        validate(value, part.toObject(), where, problems);

    const QString type = schema.value(QStringLiteral("type")).toString();
    // Returning early means a value of the wrong type skips the member, item, range and enum
    // checks.
    const auto wrongType = [&] { problems << QStringLiteral("%1: not of type %2").arg(where, type); };
    if (type == QLatin1String("object")) {
        if (!value.isObject())
            return wrongType();
        const QJsonObject object = value.toObject();
        for (const QJsonValue &name : schema.value(QStringLiteral("required")).toArray()) {
            if (!object.contains(name.toString()))
                problems << QStringLiteral("%1: required member %2 missing").arg(where, name.toString());
        }
        const QJsonObject properties = schema.value(QStringLiteral("properties")).toObject();
        // Only members that are present are walked; an absent property is caught only through
        // required. An unknown member is reported only when additionalProperties is literally
        // false.
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (properties.contains(it.key()))
                validate(it.value(), properties.value(it.key()).toObject(), where + '.' + it.key(), problems);
            else if (schema.value(QStringLiteral("additionalProperties")) == QJsonValue(false))
                problems << QStringLiteral("%1: member %2 is not allowed").arg(where, it.key());
        }
    } else if (type == QLatin1String("array")) {
        if (!value.isArray())
            return wrongType();
        const QJsonArray array = value.toArray();
        if (schema.contains(QStringLiteral("maxItems")) &&
            array.size() > schema.value(QStringLiteral("maxItems")).toInt())
            problems << QStringLiteral("%1: more than %2 items").arg(where).arg(schema.value("maxItems").toInt());
        // Every item is checked against the single items schema, with locations such as
        // body.list[2].
        for (qsizetype i = 0; i < array.size(); ++i)
            validate(array.at(i), schema.value(QStringLiteral("items")).toObject(),
                     where + QStringLiteral("[%1]").arg(i), problems);
    } else if (type == QLatin1String("string")) {
        if (!value.isString())
            return wrongType();
    } else if (type == QLatin1String("integer") || type == QLatin1String("number")) {
        // QJsonValue keeps every number as a double. An integer must equal its qint64 truncation:
        // 3.0 passes, 3.5 fails.
        if (!value.isDouble() || (type == QLatin1String("integer") && value.toDouble() != qint64(value.toDouble())))
            return wrongType();
        // Both bounds are inclusive: a value equal to the minimum or to the maximum passes.
        if (schema.contains(QStringLiteral("minimum")) && value.toDouble() < schema.value("minimum").toDouble())
            problems << QStringLiteral("%1: below the minimum").arg(where);
        if (schema.contains(QStringLiteral("maximum")) && value.toDouble() > schema.value("maximum").toDouble())
            problems << QStringLiteral("%1: above the maximum").arg(where);
    } else if (type == QLatin1String("boolean")) {
        if (!value.isBool())
            return wrongType();
    }
    // enum is checked for every type, including types not handled above. The value is wrapped in
    // an array so it can be printed as compact JSON, for example ["fast"].
    if (schema.contains(QStringLiteral("enum")) && !schema.value(QStringLiteral("enum")).toArray().contains(value))
        problems << QStringLiteral("%1: %2 is not one of the allowed values")
                        .arg(where, QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)));
}

::testing::AssertionResult OpenApiDescription::checkRequest(const LoopbackHttpPeer::Request &request) const
{
    QString error;
    // An operation that is present but empty also counts as missing here.
    const QJsonObject op = operation(request.method, request.path(), &error);
    if (op.isEmpty())
        return ::testing::AssertionFailure() << error.toStdString();
    QStringList problems;

    // Security: one of the alternatives must be met in full.
    QJsonArray security = op.contains(QStringLiteral("security"))
                              ? op.value(QStringLiteral("security")).toArray()
                              : m_document.value(QStringLiteral("security")).toArray();
    const QJsonObject schemes =
        m_document.value(QStringLiteral("components")).toObject().value(QStringLiteral("securitySchemes")).toObject();
    // The query is whatever follows the path and its '?'. For example, target "/v1/jobs?limit=5"
    // with path "/v1/jobs" gives "limit=5".
    const QUrlQuery query(QString::fromUtf8(request.target.mid(request.path().size() + 1)));
    // An empty list means nothing is required. The operation's own security key, even an empty
    // one, overrides the document-wide one.
    bool secured = security.isEmpty();
    // Any one alternative may satisfy the requirement, but every scheme named inside it must be
    // met. An empty alternative {} is met at once.
    for (const QJsonValue &alternative : security) {
        bool met = true;
        for (const QString &name : alternative.toObject().keys()) {
            const QJsonObject scheme = schemes.value(name).toObject();
            const QByteArray header = scheme.value(QStringLiteral("name")).toString().toUtf8();
            // Only an apiKey sent in a header can be met, and only the header's presence is
            // checked, not its value. Any other scheme kind fails its alternative.
            if (scheme.value(QStringLiteral("type")).toString() != QLatin1String("apiKey") ||
                scheme.value(QStringLiteral("in")).toString() != QLatin1String("header") ||
                request.header(header).isEmpty())
                met = false;
        }
        secured = secured || met;
    }
    if (!secured)
        problems << QStringLiteral("the security requirement is not met");

    // Parameters: required ones present, no unknown query items.
    QStringList knownQuery;
    // Parameters are read from the operation object, and each may be a $ref.
    for (const QJsonValue &parameterValue : op.value(QStringLiteral("parameters")).toArray()) {
        const QJsonObject parameter = resolve(parameterValue.toObject());
        const QString name = parameter.value(QStringLiteral("name")).toString();
        const QString in = parameter.value(QStringLiteral("in")).toString();
        if (in == QLatin1String("query"))
            knownQuery << name;
        // Path and cookie parameters always count as present.
        const bool present = in == QLatin1String("query")    ? query.hasQueryItem(name)
                             : in == QLatin1String("header") ? !request.header(name.toUtf8()).isEmpty()
                                                             : true;
        if (parameter.value(QStringLiteral("required")).toBool() && !present)
            problems << QStringLiteral("required %1 parameter %2 missing").arg(in, name);
    }
    // A repeated unknown item is reported once for each time it appears.
    for (const auto &[name, value] : query.queryItems()) {
        if (!knownQuery.contains(name))
            problems << QStringLiteral("unknown query parameter %1").arg(name);
    }

    // Body.
    const QJsonObject requestBody = resolve(op.value(QStringLiteral("requestBody")).toObject());
    // When no request body is described, any body at all is a problem.
    if (requestBody.isEmpty()) {
        if (!request.body.isEmpty())
            problems << QStringLiteral("a body where the operation takes none");
    } else {
        // Media-type parameters are dropped before the lookup: "application/json; charset=utf-8"
        // becomes "application/json". A missing header gives an empty type.
        const QByteArray contentType = request.header("Content-Type").split(';').first().trimmed();
        const QJsonObject content = requestBody.value(QStringLiteral("content")).toObject();
        // Only the first failing check in this chain is reported. An empty optional body still
        // needs a content type that the operation takes.
        if (request.body.isEmpty() && requestBody.value(QStringLiteral("required")).toBool())
            problems << QStringLiteral("the required body is missing");
        else if (!content.contains(QString::fromUtf8(contentType)))
            problems << QStringLiteral("content type \"%1\" is not one the operation takes").arg(contentType);
        else if (contentType == "application/json") {
            QJsonParseError parseError;
            const QJsonDocument body = QJsonDocument::fromJson(request.body, &parseError);
            if (parseError.error != QJsonParseError::NoError)
                problems << QStringLiteral("the body is not JSON: %1").arg(parseError.errorString());
            else
                validate(body.isObject() ? QJsonValue(body.object()) : QJsonValue(body.array()),
                         content.value(QStringLiteral("application/json"))
                             .toObject()
                             .value(QStringLiteral("schema"))
                             .toObject(),
                         QStringLiteral("body"), problems);
        }
    }
    if (problems.isEmpty())
        return ::testing::AssertionSuccess();
    // The message names the method and the full target, followed by every problem joined with
    // semicolons.
    return ::testing::AssertionFailure() << request.method.constData() << ' ' << request.target.constData() << ": "
                                         << problems.join(QStringLiteral("; ")).toStdString();
}

::testing::AssertionResult OpenApiDescription::checkJsonAnswer(const QByteArray &method, const QByteArray &path,
                                                               int status, const QByteArray &body) const
{
    QString error;
    const QJsonObject op = operation(method, path, &error);
    if (op.isEmpty())
        return ::testing::AssertionFailure() << error.toStdString();
    // Only the exact status code, as a string such as "200", is looked up.
    const QJsonObject response =
        resolve(op.value(QStringLiteral("responses")).toObject().value(QString::number(status)).toObject());
    if (response.isEmpty())
        return ::testing::AssertionFailure() << "no answer with status " << status << " is described";
    // An answer with no described JSON content gives an empty schema, which accepts any body.
    const QJsonObject schema = response.value(QStringLiteral("content"))
                                   .toObject()
                                   .value(QStringLiteral("application/json"))
                                   .toObject()
                                   .value(QStringLiteral("schema"))
                                   .toObject();
    // A body that is not JSON gives a null document, which is validated as an empty array. Against
    // an object schema it therefore fails as the wrong type.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    QStringList problems;
    validate(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()), schema,
             QStringLiteral("answer"), problems);
    if (problems.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << problems.join(QStringLiteral("; ")).toStdString();
}
