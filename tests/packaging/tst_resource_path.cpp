/*
 * Checks that a picture's name becomes a path under one base folder, and that the file found there
 * decodes to the same image as the source artwork. The base depends on the build: a Qt resource
 * path with embedded pictures, otherwise a folder beside the executable. The last test changes
 * Qt's search paths, which the whole process shares, and has to clear them again.
 */
#include "ResourcePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QtTest>

// Built twice: once with the pictures embedded in the program, once reading them from the
// "resources" folder beside it (the build copies the artwork there, as an install does).
class TestResourcePath final : public QObject
{
    Q_OBJECT

private:
    static QString expected_directory()
    {
#ifdef LAUNCHER_EMBED_RESOURCES
        return QStringLiteral(":/resources");
#else
        return QCoreApplication::applicationDirPath() + QStringLiteral("/resources");
#endif
    }

private slots:
    void pictures_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"background.png", "logo.png", "logo@2x.png", "ui/button_update.png",
                                 "ui/button_update@2x.png", "ui/button_config.png", "ui/button_config@2x.png",
                                 "ui/button_play.png", "ui/button_play@2x.png", "ui/progress_bar_empty.png",
                                 "ui/progress_bar_empty@2x.png", "ui/progress_bar_full.png",
                                 "ui/progress_bar_full@2x.png"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    // Every picture the window asks for is found under its name, and is the artwork itself.
    void pictures()
    {
        QFETCH(QString, name);
        const QString path = get_resource_path(name);
        QCOMPARE(path, expected_directory() + QLatin1Char('/') + name);
        const QImage picture(path);
        // Must come before the comparison: two pictures that both failed to load are null and
        // would compare equal.
        QVERIFY2(!picture.isNull(), qPrintable(path));
        QCOMPARE(picture, QImage(QStringLiteral(LAUNCHER_ARTWORK_DIR "/") + name));
#ifdef LAUNCHER_EMBED_RESOURCES
        // With embedded pictures no copy may lie beside the program, so the picture just read
        // cannot have come from disk.
        QVERIFY(!QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/resources/") + name));
#endif
    }

    void names_are_joined_unchecked()
    {
        QCOMPARE(resource_directory(), expected_directory());
        QCOMPARE(get_resource_path(QStringLiteral("ui/none.png")), expected_directory() + QStringLiteral("/ui/none.png"));
    }

    void a_search_path_takes_precedence()
    {
        QDir::setSearchPaths(QString::fromLatin1(RESOURCE_SEARCH_PREFIX), {QStringLiteral("/elsewhere")});
        QCOMPARE(get_resource_path(QStringLiteral("logo.png")), QStringLiteral("/elsewhere/logo.png"));
        // An empty list removes the prefix, after which the built-in directory applies again.
        QDir::setSearchPaths(QString::fromLatin1(RESOURCE_SEARCH_PREFIX), {});
        QCOMPARE(resource_directory(), expected_directory());
    }
};

QTEST_GUILESS_MAIN(TestResourcePath)
#include "tst_resource_path.moc"
