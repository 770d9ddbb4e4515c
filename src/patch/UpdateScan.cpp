/*
 * Judges the entries of a patch list against the client folder and words the differences for the
 * user. scan_for_updates() walks the list in order, has inspect_entry() resolve, digest and
 * compare one entry, and lets problem_line() turn the outcome into text. The stop flag is tested
 * before each entry and also handed to the digest, so a stop gives no list at all rather than a
 * partial one. Nothing is kept between calls.
 */
#include "UpdateScan.h"

#include "PatchList.h"

#include <QFileInfo>
#include <QJsonArray>

namespace {

// The status line only changes every so many entries; more would flood the window's queue.
constexpr int kStatusEvery = 50;
// A changed-file line shows this much of each digest.
constexpr int kDigestShown = 8;

bool is_set(const std::atomic_bool *flag)
{
    return flag && flag->load();
}

} // namespace

EntryState inspect_entry(const QJsonValue &element, int position, const QString &client_folder,
                         const std::atomic_bool *cancel)
{
    EntryState state;
    state.path = entry_path(element, position);
    const std::optional<QString> local = resolve_entry_path(client_folder, state.path);
    // The default kind, Refused, still stands here, so nothing has to be set.
    if (!local)
        return state;
    state.local_path = *local;

    // Opening the file answers for the usual case, a file that is there; only when it gives no
    // digest does it matter whether anything stands at the path at all. A scan of many small
    // files saves a system call on each.
    const std::optional<QString> digest = calc_md5(state.local_path, cancel);
    if (!digest && !QFileInfo::exists(state.local_path)) {
        state.kind = EntryState::Kind::Missing;
        return state;
    }
    // Tested before the digest is judged: a digest cut off by the stop would otherwise be reported
    // as Unreadable.
    if (is_set(cancel)) {
        state.kind = EntryState::Kind::Stopped;
        return state;
    }
    // Asked for even without a local digest, so an unreadable file whose entry has no "md5" throws
    // instead of giving a line.
    state.md5 = required_entry_md5(element, position);
    if (!digest) {
        state.kind = EntryState::Kind::Unreadable;
    } else if (md5_matches(digest, state.md5)) {
        state.kind = EntryState::Kind::Current;
    } else {
        state.kind = EntryState::Kind::Changed;
        state.local_md5 = *digest;
    }
    return state;
}

QString problem_line(const EntryState &state)
{
    switch (state.kind) {
    case EntryState::Kind::Missing:
        return QStringLiteral("❌ Missing: %1").arg(state.path);
    case EntryState::Kind::Unreadable:
        return QStringLiteral("⚠️ Unreadable: %1").arg(state.path);
    case EntryState::Kind::Changed:
        // One arg() call fills the three places in a single pass, so a path that contains "%2" is
        // not taken for a placeholder.
        return QStringLiteral("⚠️ Changed: %1 (local: %2... server: %3...)")
            .arg(state.path, cut_text(state.local_md5, kDigestShown), cut_text(state.md5, kDigestShown));
    case EntryState::Kind::Refused:
    case EntryState::Kind::Current:
    case EntryState::Kind::Stopped:
        break;
    }
    return {};
}

std::optional<QStringList> scan_for_updates(const QJsonValue &document, const QString &client_folder,
                                            const std::function<void(int, int)> &on_position,
                                            const std::atomic_bool *cancel)
{
    const QJsonArray files = patch_list_files(document);
    const int total = files.size();
    QStringList problems;
    for (int position = 0; position < total; ++position) {
        if (is_set(cancel))
            return std::nullopt;
        // With 120 entries the callback gets 0, 50 and 100, never the total itself; an empty
        // callback is allowed.
        if (position % kStatusEvery == 0 && on_position)
            on_position(position, total);
        const EntryState state = inspect_entry(files.at(position), position, client_folder, cancel);
        switch (state.kind) {
        case EntryState::Kind::Stopped:
            return std::nullopt;
        case EntryState::Kind::Missing:
        case EntryState::Kind::Unreadable:
        case EntryState::Kind::Changed:
            problems.append(problem_line(state));
            break;
        case EntryState::Kind::Refused:
        case EntryState::Kind::Current:
            break;
        }
    }
    return problems;
}

QString cut_text(const QString &text, int max_characters)
{
    int units = 0;
    // Counts characters but advances in UTF-16 units: a limit of 2 on one surrogate pair followed
    // by "ab" takes 2 units, then 1, and returns 3. A lone surrogate counts as one character.
    for (int taken = 0; taken < max_characters && units < text.size(); ++taken) {
        const bool pair = text.at(units).isHighSurrogate() && units + 1 < text.size()
                          && text.at(units + 1).isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return text.left(units);
}
