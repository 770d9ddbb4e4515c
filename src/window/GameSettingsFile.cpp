#include "GameSettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <unistd.h>
#endif

namespace {

struct Setting
{
    const char *key;
    const char *value;
};

// The values are the game's own texts, decimals included, not numbers to be formatted.
constexpr Setting DEFAULT_SETTINGS[] = {
    {"WIDTH", "1600"},
    {"HEIGHT", "900"},
    {"BPP", "32"},
    {"FREQUENCY", "60"},
    {"SOFTWARE_CURSOR", "0"},
    {"OBJECT_CULLING", "1"},
    {"VISIBILITY", "3"},
    {"MUSIC_VOLUME", "5.000"},
    {"VOICE_VOLUME", "5"},
    {"GAMMA", "3"},
    {"IS_SAVE_ID", "0"},
    {"SAVE_ID", "0"},
    {"PRE_LOADING_DELAY_TIME", "20"},
    {"DECOMPRESSED_TEXTURE", "0"},
    {"WINDOWED", "1"},
    {"LANGUAGE_FILTER", "0"},
    {"AUTO_TRANSLATE_W", "0"},
    {"BIOLOGIST_ALERT", "0"},
    {"CAMERA_TYPE", "0"},
    {"CAMERA_HEIGHT", "1550.0"},
    {"INLINE_NAMES", "0"},
    {"AUTO_PICKUP", "1"},
    {"CHAT_FILTER", "0"},
    {"USE_DEFAULT_IME", "0"},
    {"SOFTWARE_TILING", "0"},
    {"FRAME_VALUE", "1"},
    {"SHADOW_LEVEL", "3"},
    {"VELKAR_SIZE", "40.00"},
    {"PERSPECTIVE_FIELD", "0.00"},
    {"ENVIRONMENT", "0"},
    {"TIMEPM", "0"},
    {"HIDE1_MODE", "0"},
    {"HIDE2_MODE", "0"},
    {"HIDE3_MODE", "0"},
    {"HIDE4_MODE", "0"},
    {"HIDE5_MODE", "0"},
    {"HIDE6_MODE", "0"},
    {"HIDE7_MODE", "0"},
    {"DOG_MODE", "0"},
};

#ifdef Q_OS_WIN
constexpr char LINE_BREAK[] = "\r\n";
#else
constexpr char LINE_BREAK[] = "\n";
#endif

// Gives the finished file its name, unless something has appeared under that name meanwhile:
// the player's own settings must never be replaced. (QFile::rename is not used: when the
// plain rename fails it falls back to copying into the target, truncating what is there.)
bool place_without_replacing(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    // Without MOVEFILE_REPLACE_EXISTING the move fails on any existing target.
    const QString native_from = QDir::toNativeSeparators(from);
    const QString native_to = QDir::toNativeSeparators(to);
    return MoveFileExW(reinterpret_cast<const wchar_t *>(native_from.utf16()),
                       reinterpret_cast<const wchar_t *>(native_to.utf16()), 0)
           != 0;
#else
    // A hard link is only made where nothing exists, not even a dangling symbolic link.
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

} // namespace

QByteArray GameSettingsFile::default_content()
{
    QByteArray content;
    for (const Setting &setting : DEFAULT_SETTINGS) {
        content += setting.key;
        content += '\t';
        content += setting.value;
        content += LINE_BREAK;
    }
    return content;
}

bool GameSettingsFile::create_if_missing(const QString &path)
{
    const QFileInfo target(path);
    if (target.exists() || target.isSymLink())
        return false;
    const QString target_path = target.absoluteFilePath();

    // The content goes into a temporary file beside the target, so that a failure while
    // writing (a full disk, a quota) never leaves an incomplete file under the real name,
    // which a later start would take for the player's own and never complete.
    const QString temporary_path = target_path + QLatin1Char('.')
                                   + QString::number(QRandomGenerator::global()->generate(), 16)
                                   + QStringLiteral(".tmp");
    QFile temporary(temporary_path);
    // NewOnly: a file that happens to have this name is not ours to fill or remove.
    if (!temporary.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;

    const QByteArray content = default_content();
    const bool written = temporary.write(content) == content.size() && temporary.flush();
    // Really closed before it is moved: Windows does not move a file that is still open.
    temporary.close();
    const bool placed = written && temporary.error() == QFileDevice::NoError
                        && place_without_replacing(temporary_path, target_path);
    // After a link the temporary name is a second name of the placed file; after a failure
    // it is all that is left of the attempt. After a move it is gone already.
    temporary.remove();
    return placed;
}
