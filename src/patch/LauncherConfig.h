#pragma once

#include <QByteArray>
#include <QString>

// The program's fixed settings. The values come from the build (see CMakeLists.txt);
// tests make their own copy to point the launcher at a local server.
struct LauncherConfig
{
    QString server_url;
    QString patch_list_file;
    QString game_executable;
    QString config_executable;
    QString window_title;
    QString version;
    // Certificates (PEM) trusted besides the system's roots; empty when the build adds none.
    QByteArray extra_ca_pem;
};

extern const LauncherConfig CONFIG;
