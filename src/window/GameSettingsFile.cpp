#include "GameSettingsFile.h"

#include "FilePlacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <string>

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

// The name as the system takes it: UTF-16 with native separators on Windows, the bytes Qt
// itself would use for the name elsewhere.
PlatformString platform_path(const QString &path)
{
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(path).toStdWString();
#else
    return QFile::encodeName(path).toStdString();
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
    // The usual case at every start after the first: nothing to write, no temporary file made.
    const QFileInfo target(path);
    if (target.exists() || target.isSymLink())
        return false;
    const QByteArray content = default_content();
    return FilePlacement::place_new(platform_path(target.absoluteFilePath()),
                                    std::string(content.constData(), std::size_t(content.size())));
}
