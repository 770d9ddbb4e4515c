/*
 * Turns picture names into paths under a resource directory that is looked up at each call.
 */
#include "ResourcePath.h"

#include <QCoreApplication>
#include <QDir>

QString resource_directory()
{
    const QStringList overridden = QDir::searchPaths(QString::fromLatin1(RESOURCE_SEARCH_PREFIX));
    // Of several registered search paths, the first wins.
    if (!overridden.isEmpty())
        return overridden.constFirst();
#ifdef LAUNCHER_EMBED_RESOURCES
    return QStringLiteral(":/resources");
#else
    return QCoreApplication::applicationDirPath() + QStringLiteral("/resources");
#endif
}

QString get_resource_path(const QString &filename)
{
    return resource_directory() + QLatin1Char('/') + filename;
}
