#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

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
    // Ed25519 public keys (base64 of 32 bytes) that sign the patch list; empty when the build
    // takes lists unsigned.
    QStringList release_keys;
};

extern const LauncherConfig CONFIG;
