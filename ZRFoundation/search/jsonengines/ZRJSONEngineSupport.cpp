#include "ZRFoundation/search/jsonengines/ZRJSONEngineSupport.h"

#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"

#include <algorithm>
#include <cmath>

namespace zr::jsonengines {

bool settingIsOn(const ZRSearchEngineOperationDelegate* delegate, const QString& key)
{
    if (!delegate)
        return false;
    const QString lower = delegate->preferenceForKey(key).toString().trimmed().toLower();
    return lower == QLatin1String("1") || lower == QLatin1String("yes") || lower == QLatin1String("true");
}

QString canonicalSearchText(const QString& text)
{
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        return zr::quotedString(zr::canonicalStringValueLowerCase(zr::unquotedString(text), false));
    return zr::canonicalStringValueLowerCase(text, false);
}

QString textValue(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 1e15)
            return QString::number(static_cast<qint64>(number));
        return QString::number(number);
    }
    return QString();
}

qint64 countValue(const QJsonValue& value)
{
    constexpr double largest = 2147483648.0;
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number) || number <= 0)
            return 0;
        return static_cast<qint64>(std::min(number, largest));
    }
    if (value.isString())
        return zr::webapi::clampedTotal(value.toString());
    return 0;
}

JSONAnswer fetchJSONAnswer(const QUrl& address, const QList<QPair<QByteArray, QByteArray>>& headers)
{
    JSONAnswer answer;
    answer.transfer = zr::webapi::sendServiceRequest(address, zr::webapi::maximumAnswerSize, headers);
    if (!answer.transfer.data.isEmpty())
        answer.document = QJsonDocument::fromJson(answer.transfer.data, &answer.parseError);
    return answer;
}

QString loggableAddress(const QUrl& address, const QStringList& secretNames)
{
    return zr::web::maskedAddress(address, secretNames);
}

void setTempURL(ZRPublication& publication, const QString& key, const QString& value)
{
    QVariantMap urls = publication.tempURLDict();
    urls.insert(key, value);
    publication.setTempURLDict(urls);
}

void setTempRepositoryID(ZRPublication& publication, const QString& key, const QString& value)
{
    QVariantMap repositories = publication.tempRepositoryDict();
    repositories.insert(key, value);
    publication.setTempRepositoryDict(repositories);
}

void setTempProperty(ZRPublication& publication, const QString& key, const QVariant& value)
{
    QVariantMap properties = publication.tempPropertyDict();
    properties.insert(key, value);
    publication.setTempPropertyDict(properties);
}

void setTempBundleValue(ZRPublication& publication, const QString& key, const QVariant& value)
{
    QVariantMap bundle = publication.tempBundleDict();
    bundle.insert(key, value);
    publication.setTempBundleDict(bundle);
}

} // namespace zr::jsonengines
