/*
 * Compares two patch lists by path with hash lookups and keeps positions, not entries, so the
 * results make sense only beside the two lists they came from.
 */
#include "ListDiff.h"

#include "PatchList.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>

ListDiff::ListDiff(const QVector<ListEntry> &before, const QVector<ListEntry> &after)
    : _identical(before == after)
{
    QHash<QString, QString> old_digests;
    for (const ListEntry &entry : before)
        old_digests.insert(entry.path, entry.md5);
    QSet<QString> new_paths;
    for (const ListEntry &entry : after)
        new_paths.insert(entry.path);

    // With before a=1, b=2 and after b=3, c=4, position 0 is changed and 1 added; below, position
    // 0 of before is removed.
    for (int i = 0; i < after.size(); ++i) {
        const auto old = old_digests.constFind(after[i].path);
        if (old == old_digests.constEnd())
            _added.append(i);
        else if (*old != after[i].md5)
            _changed.append(i);
    }
    for (int i = 0; i < before.size(); ++i) {
        if (!new_paths.contains(before[i].path))
            _removed.append(i);
    }
}

QVector<ListEntry> ListDiff::entries(const QJsonValue &document)
{
    const QJsonArray files = patch_list_files(document);
    QVector<ListEntry> result;
    result.reserve(files.size());
    // A missing digest becomes an empty text, equal to another missing one.
    for (int i = 0; i < files.size(); ++i)
        result.append({entry_path(files.at(i), i), entry_md5(files.at(i)).value_or(QString())});
    return result;
}
