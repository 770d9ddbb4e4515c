#include "ReleaseGuard.h"

#include "PatchList.h"

#include <QDateTime>
#include <QJsonObject>

const char *const ReleaseGuard::kBadSignature = "patch list signature not valid";
const char *const ReleaseGuard::kRolledBack = "patch list older than installed";
const char *const ReleaseGuard::kExpired = "patch list expired";
const char *const ReleaseGuard::kNoRelease = "patch list has no release";
const char *const ReleaseGuard::kBadExpiry = "patch list expiry not readable";

ReleaseGuard::ReleaseGuard(const QStringList &release_keys, const QString &client_folder, const QString &record_folder)
    : m_keys(release_keys)
    , m_record(client_folder, record_folder)
{
}

std::optional<QDateTime> ReleaseGuard::expiry_time(const QJsonValue &expires)
{
    const QDateTime moment = QDateTime::fromString(expires.toString(), Qt::ISODate);
    const bool zoned = moment.timeSpec() == Qt::UTC || moment.timeSpec() == Qt::OffsetFromUTC;
    if (!expires.isString() || !moment.isValid() || !zoned)
        return std::nullopt;
    return moment;
}

std::optional<QJsonValue> ReleaseGuard::accept(const QByteArray &list, const std::optional<QByteArray> &signature_file)
{
    if (!active())
        return parse_patch_list(list);

    const std::optional<QByteArray> signature =
        signature_file ? ReleaseKeys::decode_signature_file(*signature_file) : std::nullopt;
    if (!signature || !m_keys.verify(list, *signature))
        throw PatchListError(kBadSignature);
    // Signed but not a document: the operator's mistake, reported as a list that cannot be read.
    std::optional<QJsonValue> document = parse_patch_list(list);
    if (!document)
        return std::nullopt;
    const QJsonObject object = document->toObject();

    const std::optional<qint64> release = whole_number(object.value(QLatin1String("release")));
    if (!release)
        throw PatchListError(kNoRelease);
    const QJsonValue expires = object.value(QLatin1String("expires"));
    if (!expires.isUndefined()) {
        const std::optional<QDateTime> moment = expiry_time(expires);
        if (!moment)
            throw PatchListError(kBadExpiry);
        if (*moment <= QDateTime::currentDateTimeUtc())
            throw PatchListError(kExpired);
    }

    // An unreadable record cannot say which release came last. Refusing would lock the player
    // out for good (nothing would ever write it again), so the record starts again from this
    // list, and the log says so.
    const ReleaseRecord::Reading recorded = m_record.read();
    if (recorded.unreadable) {
        m_warnings.append(QStringLiteral("⚠️ Release record unreadable: reset to release %1").arg(*release));
    } else if (recorded.release && *release < *recorded.release) {
        throw PatchListError(kRolledBack);
    }
    QString error;
    if (!m_record.raise_to(*release, &error))
        m_warnings.append(QStringLiteral("⚠️ Release record not saved: %1").arg(error));
    return document;
}
