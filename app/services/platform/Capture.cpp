/*
 * Builds a Capture from a decoded map: string fields are taken when present, a wrong type throws,
 * and a truncated flag is read leniently. canPaste then allows pasting only for a tokened,
 * complete capture from a selection or a field.
 */
#include "app/services/platform/Capture.h"

#include "app/services/platform/EncodableJson.h"
#include "app/support/FormatError.h"

namespace inkfold {

namespace {

QString stringField(const EncodableMap &map, const char *key, const QString &fallback = QString())
{
    const EncodableValue *v = map.find(QString::fromLatin1(key));
    // A missing or null key gives the fallback, and any other non-string type throws TypeError.
    if (!v || v->isNull())
        return fallback;
    if (!v->isString())
        throw TypeError::forKey(key, "a string", kindName(*v));
    return v->toString();
}

} // namespace

Capture Capture::fromMap(const EncodableMap &map)
{
    Capture c;
    c.text = stringField(map, "text");
    c.source = stringField(map, "source", QStringLiteral("clipboard"));
    c.appId = stringField(map, "app_id");
    c.appName = stringField(map, "app_name");
    c.title = stringField(map, "title");
    c.token = stringField(map, "token");
    const EncodableValue *truncated = map.find(QStringLiteral("truncated"));
    // Only a boolean true sets truncated; a missing key or any other type reads as false without
    // throwing.
    c.truncated = truncated && truncated->isBool() && truncated->toBool();
    return c;
}

bool Capture::canPaste() const
{
    // A capture with the default "clipboard" source never qualifies, whatever its token.
    return !token.isEmpty() && !truncated
        && (source == QLatin1String("selection") || source == QLatin1String("field"));
}

} // namespace inkfold
