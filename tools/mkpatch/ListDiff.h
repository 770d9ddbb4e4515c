#pragma once

#include <QJsonValue>
#include <QString>
#include <QVector>

// One entry of a patch list as mkpatch compares lists: its path and its "md5" as written.
struct ListEntry
{
    QString path;
    QString md5; // empty when the entry has none or it is not a text

    bool operator==(const ListEntry &other) const { return path == other.path && md5 == other.md5; }
    bool operator!=(const ListEntry &other) const { return !(*this == other); }
};

// How a patch list differs from an earlier one, path by path: what a player who holds every
// file of `before` finds added, changed or removed in `after`. mkpatch lists each path once; where
// a list repeats one, each of its places in `after` is compared with the last digest `before`
// gives that path.
class ListDiff final
{
public:
    ListDiff(const QVector<ListEntry> &before, const QVector<ListEntry> &after);

    // Positions in `after` of the entries whose path `before` does not list, in list order.
    const QVector<int> &added() const { return _added; }
    // Positions in `after` of the entries that `before` lists with another digest.
    const QVector<int> &changed() const { return _changed; }
    // Positions in `before` of the entries whose path `after` does not list.
    const QVector<int> &removed() const { return _removed; }
    // The same entries in the same order, repeats included.
    bool identical() const { return _identical; }

    // A parsed patch list's entries, read by the launcher's rules (PatchListError otherwise).
    static QVector<ListEntry> entries(const QJsonValue &document);

private:
    QVector<int> _added;
    QVector<int> _changed;
    QVector<int> _removed;
    bool _identical = false;
};
