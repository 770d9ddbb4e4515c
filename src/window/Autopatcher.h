#pragma once

#include "LauncherConfig.h"
#include "ProgramStarter.h"

#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class AnimatedBorderFrame;
class BackgroundWidget;
class CheckUpdateThread;
class DownloadThread;
class GlowingSubtitle;
class ImageButton;
class ImageProgressBar;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QTextEdit;

// The launcher's one window: checks the client folder against the patch server, updates it,
// and starts the game or its configuration tool.
class Autopatcher final : public QMainWindow
{
    Q_OBJECT

public:
    // `client_folder` empty means the folder of the launcher's own executable; tests pass a
    // temporary folder, and a settings table that points at their own server.
    explicit Autopatcher(const LauncherConfig &config = CONFIG, const QString &client_folder = QString(),
                         std::unique_ptr<ProgramStarter> starter = nullptr);
    ~Autopatcher() override;

    // The window's one size, in logical pixels.
    static QSize fixed_size() { return QSize(WINDOW_WIDTH, WINDOW_HEIGHT); }
    // Where the controls lie, everything but the background around them, in window coordinates.
    QRect controls_rect() const;

    void fade_in();
    void find_client();
    void create_default_config();
    void init_ui();
    void log(const QString &msg);
    void check_updates();
    void on_check_status(const QString &status);
    void on_check_complete(int count, const QStringList &problem_files);
    void start_update();
    void on_progress(int current, int total, const QString &name);
    void on_files_failed(int failed, int total);
    void on_complete(bool success, const QString &msg);
    void open_config();
    void launch_game();

    QString client_path() const { return m_client_path; }
    CheckUpdateThread *check_thread() const { return m_check_thread.get(); }
    DownloadThread *download_thread() const { return m_download_thread.get(); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    static constexpr int WINDOW_WIDTH = 1536;
    static constexpr int WINDOW_HEIGHT = 1024;

    bool download_running() const;
    // Stops whichever workers run and waits for their end: a QThread destroyed while running
    // aborts the process.
    void stop_workers();
    void stop_check();
    void start_program(const char *verb, const QString &path);

    const LauncherConfig m_config;
    const QString m_client_override;
    std::unique_ptr<ProgramStarter> m_starter;

    QString m_client_path;
    std::unique_ptr<CheckUpdateThread> m_check_thread;
    std::unique_ptr<DownloadThread> m_download_thread;
    // What the running or last download reported of its failed files, for its outcome's words.
    struct FailedFiles
    {
        int failed = 0;
        int total = 0;
    } m_failed_files;
    QPointer<QPropertyAnimation> _fade_anim;
    std::optional<QPoint> _drag_pos;

    // Controls, owned by the widget tree.
    BackgroundWidget *bg = nullptr;
    QPushButton *min_btn = nullptr;
    QPushButton *close_btn = nullptr;
    QLabel *logo_label = nullptr;
    GlowingSubtitle *subtitle = nullptr;
    AnimatedBorderFrame *status_frame = nullptr;
    QLabel *status_label = nullptr;
    ImageProgressBar *progress = nullptr;
    QTextEdit *log_text = nullptr;
    ImageButton *update_btn = nullptr;
    ImageButton *config_btn = nullptr;
    ImageButton *play_btn = nullptr;
};
