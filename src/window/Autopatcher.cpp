/*
 * Runs a frameless launcher window that checks a game client's files, downloads updates and starts
 * the game or its configuration program. The constructor builds the widgets, settles the client
 * folder and, a second later, starts a check on a worker thread. That worker's signals set the
 * status line, the log and the buttons; the update button starts a second worker that reports back
 * in the same way. The widgets must exist before the client folder is settled, because that step
 * already writes to the log. Both workers are stopped and waited for before the window goes.
 */
#include "Autopatcher.h"

#include "AnimatedBorderFrame.h"
#include "BackgroundWidget.h"
#include "CheckUpdateThread.h"
#include "DevicePicture.h"
#include "DownloadThread.h"
#include "GameSettingsFile.h"
#include "GlowEffect.h"
#include "GlowingSubtitle.h"
#include "Looks.h"
#include "ImageButton.h"
#include "ImageProgressBar.h"
#include "SystemProgramStarter.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEasingCurve>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

// Caps the file lines one check adds to the log: of 25 problem files the first ten are listed,
// while the status line still gives the count.
constexpr int MAX_LOGGED_PROBLEMS = 10;
constexpr int LAUNCH_CLOSE_DELAY_MS = 1500;

// Compared with the message of the download worker's finished_signal, so the text must match
// exactly. A success with a message other than these two counts as a complete update.
const QString UP_TO_DATE = QStringLiteral("UP TO DATE");
const QString INCOMPLETE = QStringLiteral("INCOMPLETE");

// The background replaces %1, the sheet's one placeholder, so the two window buttons share a look
// and differ only while hovered.
QString window_button_style(const char *hover_background)
{
    return QStringLiteral("QPushButton { background: rgba(0,0,0,0.5); color: #ff6600;"
                          " border: 2px solid rgba(255,100,0,0.5); border-radius: 10px;"
                          " font-size: 18px; font-weight: bold; }"
                          " QPushButton:hover { background: %1; color: white;"
                          " border-color: rgba(255,100,0,0.8); }")
        .arg(QLatin1String(hover_background));
}

} // namespace

// An empty `client_folder` selects the executable's own folder, and a null `starter` is replaced
// by what make_program_starter() returns.
Autopatcher::Autopatcher(const LauncherConfig &config, const QString &client_folder,
                         std::unique_ptr<ProgramStarter> starter)
    : QMainWindow(nullptr)
    , m_config(config)
    , m_client_override(client_folder)
    , m_starter(starter ? std::move(starter) : make_program_starter())
{
    init_ui();
    find_client();
    setWindowOpacity(0.0);
    // The fade starts at 100 ms and lasts 800 ms, so it is due to end at about 900 ms, before the
    // check begins at 1000 ms.
    QTimer::singleShot(100, this, &Autopatcher::fade_in);
    QTimer::singleShot(1000, this, &Autopatcher::check_updates);
}

Autopatcher::~Autopatcher()
{
    // Covers a window destroyed without a close event: a QThread must not be destroyed while it
    // runs. After a normal close the waits here return at once.
    stop_workers();
}

void Autopatcher::fade_in()
{
    // The window owns the animation, and start() by default keeps it once it has finished, so
    // _fade_anim stays valid for as long as the window lives.
    auto *animation = new QPropertyAnimation(this, "windowOpacity", this);
    animation->setDuration(800);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->start();
    _fade_anim = animation;
}

void Autopatcher::find_client()
{
    const QString folder = m_client_override.isEmpty() ? QCoreApplication::applicationDirPath() : m_client_override;
    // Made absolute once, so that a relative override no longer depends on the working directory
    // when later paths are built from it.
    m_client_path = QDir(folder).absolutePath();
    log(QStringLiteral("📁 Client: %1").arg(QDir::toNativeSeparators(m_client_path)));
    create_default_config();
}

void Autopatcher::create_default_config()
{
    if (GameSettingsFile::create_if_missing(QDir(m_client_path).filePath(QString::fromLatin1(GameSettingsFile::FILE_NAME))))
        log(QStringLiteral("📝 Created default config"));
}

QRect Autopatcher::controls_rect() const
{
    // From the column's margins rather than its widgets: before the window is first shown its
    // layout has placed nothing yet.
    QRect controls = QRect(QPoint(0, 0), fixed_size());
    if (const QLayout *column = centralWidget()->layout())
        controls = controls.marginsRemoved(column->contentsMargins());
    // QRect's | yields the smallest rectangle around both operands, so the space between the
    // column and the buttons is included. The two buttons are placed by hand rather than by the
    // layout, so their geometry is valid before the first show. init_ui() must have created them.
    return controls | min_btn->geometry() | close_btn->geometry();
}

void Autopatcher::init_ui()
{
    setWindowTitle(m_config.window_title);
    setFixedSize(WINDOW_WIDTH, WINDOW_HEIGHT);
    // This replaces all window flags and would hide a window already on screen, so it comes before
    // the first show. Without a title bar, min_btn, close_btn and the mouse handlers below do its
    // work. On Windows the translucent background needs the frameless flag too.
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);

    auto *central = new QWidget(this);
    central->setAttribute(Qt::WA_TranslucentBackground);
    setCentralWidget(central);

    // Left out of the layout so that it fills the window regardless of the column's margins, and
    // created first so that its later siblings are stacked above it.
    bg = new BackgroundWidget(central);
    bg->setObjectName(QStringLiteral("bg"));
    bg->setGeometry(0, 0, WINDOW_WIDTH, WINDOW_HEIGHT);

    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(320, 100, 370, 255);
    column->setSpacing(0);

    min_btn = new QPushButton(QStringLiteral("─"), central);
    min_btn->setObjectName(QStringLiteral("min_btn"));
    min_btn->setFixedSize(40, 40);
    min_btn->move(1126, 260);
    min_btn->setCursor(Qt::PointingHandCursor);
    connect(min_btn, &QPushButton::clicked, this, &QWidget::showMinimized);
    min_btn->setStyleSheet(window_button_style("rgba(255,100,0,0.6)"));

    close_btn = new QPushButton(QStringLiteral("✕"), central);
    close_btn->setObjectName(QStringLiteral("close_btn"));
    close_btn->setFixedSize(40, 40);
    // The minimise button ends at 1126 + 40 = 1166, which leaves a gap of 5 pixels.
    close_btn->move(1171, 260);
    close_btn->setCursor(Qt::PointingHandCursor);
    connect(close_btn, &QPushButton::clicked, this, &QWidget::close);
    close_btn->setStyleSheet(window_button_style("rgba(200,0,0,0.8)"));

    logo_label = new QLabel;
    logo_label->setObjectName(QStringLiteral("logo_label"));
    logo_label->setAlignment(Qt::AlignCenter);
    const qreal logo_ratio = std::max<qreal>(1, devicePixelRatioF());
    const QPixmap logo = load_device_picture(QStringLiteral("logo.png"), logo_ratio);
    if (!logo.isNull()) {
        // Scaled for the screen's own pixels, from the 2x picture above a ratio of 1: the toolkit
        // would enlarge a logical-size logo pixel by pixel, without smoothing.
        QPixmap shown = logo.scaledToHeight(qRound(220 * logo_ratio), Qt::SmoothTransformation);
        // Gives the enlarged picture its logical size back. At a ratio of 1.5 it is 330 pixels
        // high, and 330 / 1.5 shows it as 220 logical pixels; without this line it would take up
        // 330.
        shown.setDevicePixelRatio(logo_ratio);
        logo_label->setPixmap(shown);
    }
    GlowEffect::give(logo_label, looks::logo);
    // The label was created without a parent; adding it to the column makes `central` its parent
    // and owner. The same goes for the widgets added further down.
    column->addWidget(logo_label);

    subtitle = new GlowingSubtitle(QStringLiteral("THE LEGEND CONTINUES"));
    subtitle->setObjectName(QStringLiteral("subtitle"));
    column->addWidget(subtitle);

    // Takes up the spare height, which keeps the status panel, buttons and footer at the bottom of
    // the column. The fixed 40 pixels after it remain as the smallest gap when no height is spare.
    column->addStretch();
    column->addSpacing(40);

    status_frame = new AnimatedBorderFrame;
    status_frame->setObjectName(QStringLiteral("status_frame"));
    status_frame->setFixedHeight(260);
    auto *panel = new QVBoxLayout(status_frame);
    panel->setContentsMargins(30, 20, 10, 20);
    panel->setSpacing(15);

    status_label = new QLabel(QStringLiteral("INITIALIZING..."));
    status_label->setObjectName(QStringLiteral("status_label"));
    status_label->setAlignment(Qt::AlignCenter);
    status_label->setStyleSheet(QStringLiteral("color: #ff8800; font-size: 18px; font-weight: bold;"
                                               " font-family: 'Segoe UI', Arial; letter-spacing: 4px;"));
    GlowEffect::give(status_label, looks::status_line);
    panel->addWidget(status_label);

    progress = new ImageProgressBar;
    progress->setObjectName(QStringLiteral("progress"));
    panel->addWidget(progress);
    panel->addSpacing(35);

    log_text = new QTextEdit;
    log_text->setObjectName(QStringLiteral("log_text"));
    log_text->setReadOnly(true);
    log_text->setFixedHeight(45);
    log_text->setStyleSheet(QStringLiteral(
        "QTextEdit { background: rgba(0,0,0,0.6); color: #ffaa44; border: 1px solid rgba(255,100,0,0.3);"
        " border-radius: 10px; font-family: 'Consolas', 'Courier New', monospace; font-size: 13px;"
        " padding: 12px; selection-background-color: rgba(255,100,0,0.3); }"
        " QScrollBar:vertical { background: rgba(0,0,0,0.3); width: 8px; border-radius: 4px; }"
        " QScrollBar::handle:vertical { background: rgba(255,100,0,0.5); border-radius: 4px; }"
        " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"));
    panel->addWidget(log_text);
    column->addWidget(status_frame);

    column->addSpacing(15);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(15);
    update_btn = new ImageButton(QStringLiteral("button_update.png"));
    update_btn->setObjectName(QStringLiteral("update_btn"));
    connect(update_btn, &QPushButton::clicked, this, &Autopatcher::start_update);
    buttons->addWidget(update_btn);
    config_btn = new ImageButton(QStringLiteral("button_config.png"));
    config_btn->setObjectName(QStringLiteral("config_btn"));
    connect(config_btn, &QPushButton::clicked, this, &Autopatcher::open_config);
    buttons->addWidget(config_btn);
    play_btn = new ImageButton(QStringLiteral("button_play.png"));
    play_btn->setObjectName(QStringLiteral("play_btn"));
    connect(play_btn, &QPushButton::clicked, this, &Autopatcher::launch_game);
    // Play stays closed until a check finds nothing to update or a download ends in success.
    play_btn->setEnabled(false);
    buttons->addWidget(play_btn);
    // Only here do the three buttons get their parent, since the row itself had none until it
    // joined the column.
    column->addLayout(buttons);

    column->addSpacing(10);

    const QString footer_style = QStringLiteral("color: #aa6600; font-size: 14px; font-family: 'Segoe UI', Arial;");
    auto *footer = new QHBoxLayout;
    // Shows just the host part of the server address, without scheme, port or path.
    auto *host_label = new QLabel(QUrl(m_config.server_url).host());
    host_label->setObjectName(QStringLiteral("host_label"));
    // The text comes from the configuration; as plain text, any markup in it is shown literally.
    host_label->setTextFormat(Qt::PlainText);
    host_label->setStyleSheet(footer_style);
    footer->addWidget(host_label);
    footer->addStretch();
    auto *version_label = new QLabel(QStringLiteral("v%1 | TARVIS Edition").arg(m_config.version));
    version_label->setObjectName(QStringLiteral("version_label"));
    version_label->setTextFormat(Qt::PlainText);
    version_label->setStyleSheet(footer_style);
    footer->addWidget(version_label);
    column->addLayout(footer);

    // Later siblings are stacked above earlier ones, and the column's widgets joined `central`
    // after these two. Raising the buttons keeps them on top and clickable where they overlap.
    min_btn->raise();
    close_btn->raise();

    _drag_pos.reset();
}

// Touches widgets, so it must run in the GUI thread. Signals that a worker emits from its own
// thread are queued to that thread by the default connection type. Moving the scroll bar to its
// maximum after the append keeps the newest line in view.
void Autopatcher::log(const QString &msg)
{
    log_text->append(msg);
    QScrollBar *bar = log_text->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void Autopatcher::check_updates()
{
    status_label->setText(QStringLiteral("INITIALIZING..."));
    update_btn->setEnabled(false);
    play_btn->setEnabled(false);

    // The assignment destroys any earlier check worker, so that one must have ended first.
    m_check_thread = std::make_unique<CheckUpdateThread>(m_config.server_url, m_client_path, m_config.extra_ca_pem,
                                                         m_config.release_keys);
    connect(m_check_thread.get(), &CheckUpdateThread::log, this, &Autopatcher::log);
    connect(m_check_thread.get(), &CheckUpdateThread::status, this, &Autopatcher::on_check_status);
    connect(m_check_thread.get(), &CheckUpdateThread::finished_signal, this, &Autopatcher::on_check_complete);
    // Started after the connections are made, so that no early signal is lost.
    m_check_thread->start();
}

void Autopatcher::on_check_status(const QString &status)
{
    status_label->setText(status);
}

void Autopatcher::on_check_complete(int count, const QStringList &problem_files)
{
    // A download started before the check must not be offered a second time under its feet.
    if (!download_running())
        update_btn->setEnabled(true);

    for (int i = 0; i < problem_files.size() && i < MAX_LOGGED_PROBLEMS; ++i)
        log(problem_files.at(i));

    // A count of -1 reports a failed check. This branch leaves the play button as it was, while
    // the update button has already been given back unless a download is running.
    if (count == -1) {
        status_label->setText(QStringLiteral("CONNECTION FAILED"));
    } else if (count > 0) {
        play_btn->setEnabled(false);
        status_label->setText(QStringLiteral("UPDATE REQUIRED • %1 FILES").arg(count));
        log(QStringLiteral("⚠️ %1 files need to be updated").arg(count));
    } else {
        play_btn->setEnabled(true);
        status_label->setText(QStringLiteral("READY TO PLAY"));
        progress->setValue(100);
        log(QStringLiteral("✅ All files are up to date!"));
    }
}

void Autopatcher::start_update()
{
    // One download at a time: a running worker is never replaced.
    if (download_running())
        return;

    update_btn->setEnabled(false);
    play_btn->setEnabled(false);
    // A check that found everything current leaves the bar at 100, so it is set back before the
    // new download reports.
    progress->setValue(0);
    status_label->setText(QStringLiteral("DOWNLOADING UPDATES..."));

    if (m_download_thread)
        m_download_thread->wait(); // ended already; see stop_check()
    // Clears the previous run's figures, so that they cannot show up in this run's closing
    // message.
    m_failed_files = {};
    m_download_thread = std::make_unique<DownloadThread>(m_config.server_url, m_client_path, m_config.extra_ca_pem,
                                                          m_config.release_keys);
    connect(m_download_thread.get(), &DownloadThread::progress, this, &Autopatcher::on_progress);
    connect(m_download_thread.get(), &DownloadThread::log, this, &Autopatcher::log);
    connect(m_download_thread.get(), &DownloadThread::files_failed, this, &Autopatcher::on_files_failed);
    connect(m_download_thread.get(), &DownloadThread::finished_signal, this, &Autopatcher::on_complete);
    m_download_thread->start();
}

// The bar takes the whole percentage, rounded down: 3 of 8 gives 37.5 and shows 37. Dividing as
// double matters, since 3 / 8 in integers would be 0. A total of zero leaves the bar alone, which
// avoids the division, but the text is still updated.
void Autopatcher::on_progress(int current, int total, const QString &name)
{
    Q_UNUSED(name) // the worker logs the name itself
    if (total > 0)
        progress->setValue(static_cast<int>(static_cast<double>(current) / total * 100));
    status_label->setText(QStringLiteral("UPDATING • %1/%2").arg(current).arg(total));
}

void Autopatcher::on_files_failed(int failed, int total)
{
    // Kept for on_complete(), which quotes both numbers, so files_failed has to arrive before
    // finished_signal.
    m_failed_files = {failed, total};
}

void Autopatcher::on_complete(bool success, const QString &msg)
{
    update_btn->setEnabled(true);
    // An incomplete update also arrives as a success and is told apart by its message alone. With
    // 2 of 40 files failed, the status reads "UPDATE INCOMPLETE • 2 FILES" and the log gives both
    // numbers.
    if (success) {
        play_btn->setEnabled(true);
        progress->setValue(100);
        if (msg == UP_TO_DATE) {
            status_label->setText(QStringLiteral("READY TO PLAY"));
            log(QStringLiteral("✅ Already up to date!"));
        } else if (msg == INCOMPLETE) {
            // Play stays open: one bad file on the server must not lock players out of the game.
            status_label->setText(QStringLiteral("UPDATE INCOMPLETE • %1 FILES").arg(m_failed_files.failed));
            log(QStringLiteral("⚠️ Update incomplete: %1 of %2 files failed")
                    .arg(m_failed_files.failed)
                    .arg(m_failed_files.total));
        } else {
            status_label->setText(QStringLiteral("UPDATE COMPLETE"));
            log(QStringLiteral("✅ Update completed successfully!"));
        }
    } else {
        // The update button is enabled again, so the player can retry. The bar keeps its last
        // value, and this branch does not touch the play button.
        status_label->setText(QStringLiteral("UPDATE FAILED"));
        log(QStringLiteral("❌ Error: %1").arg(msg));
    }
}

void Autopatcher::open_config()
{
    const QString path = QDir(m_client_path).filePath(m_config.config_executable);
    if (!QFile::exists(path)) {
        QMessageBox::warning(this, QStringLiteral("Error"),
                             QStringLiteral("Config not found:\n%1").arg(QDir::toNativeSeparators(path)));
        return;
    }
    log(QStringLiteral("⚙️ Opening configuration..."));
    try {
        start_program("open", path);
    } catch (const std::exception &) {
        // The configuration tool has no failure report of its own; the player can press again.
    }
}

void Autopatcher::launch_game()
{
    const QString path = QDir(m_client_path).filePath(m_config.game_executable);
    if (!QFile::exists(path)) {
        QMessageBox::warning(this, QStringLiteral("Error"),
                             QStringLiteral("Game not found:\n%1").arg(QDir::toNativeSeparators(path)));
        return;
    }
    log(QStringLiteral("🚀 Launching QUORVANE..."));
    status_label->setText(QStringLiteral("LAUNCHING GAME..."));
    try {
        // "runas" is the Windows shell verb that asks for administrator rights, whereas "open",
        // used for the configuration program, is the ordinary start.
        start_program("runas", path);
        // Reached only when the start did not throw, so after a failure the window stays open.
        // close() runs closeEvent(), which still asks first if a download is running.
        QTimer::singleShot(LAUNCH_CLOSE_DELAY_MS, this, &QWidget::close);
    } catch (const std::exception &error) {
        QMessageBox::critical(this, QStringLiteral("Error"), QString::fromUtf8(error.what()));
    }
}

// Lets the starter's exceptions through to the callers: open_config() drops them, launch_game()
// shows their text. Both paths are converted to native separators first.
void Autopatcher::start_program(const char *verb, const QString &path)
{
    m_starter->start(verb, to_platform_string(QDir::toNativeSeparators(path)),
                     to_platform_string(QDir::toNativeSeparators(m_client_path)));
}

void Autopatcher::mousePressEvent(QMouseEvent *event)
{
    // Stores the cursor's offset from the window's corner. With the window at (200, 100), a press
    // at (500, 130) stores (300, 30); moving the cursor to (520, 150) then puts the window at
    // (220, 120).
    if (event->button() == Qt::LeftButton)
        _drag_pos = event->globalPos() - frameGeometry().topLeft();
}

void Autopatcher::mouseMoveEvent(QMouseEvent *event)
{
    // The offset is empty unless a left press reached the window itself; one that a child such as
    // a button accepts does not start a drag. The exact comparison also pauses the drag while a
    // second mouse button is held.
    if (_drag_pos && event->buttons() == Qt::LeftButton)
        move(event->globalPos() - *_drag_pos);
}

// Releasing any button ends the drag, not just the left one.
void Autopatcher::mouseReleaseEvent(QMouseEvent *event)
{
    Q_UNUSED(event)
    _drag_pos.reset();
}

void Autopatcher::closeEvent(QCloseEvent *event)
{
    // The question defaults to No, and any answer but Yes keeps the window and the download going.
    // The download may end by itself while the question is open; stop_workers() copes with that,
    // as waiting for an ended thread returns at once.
    if (download_running()) {
        const auto answer = QMessageBox::question(
            this, QStringLiteral("Confirm Exit"), QStringLiteral("Download in progress. Are you sure you want to exit?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            event->ignore();
            return;
        }
    }
    stop_workers();
    event->accept();
}

bool Autopatcher::download_running() const
{
    // No worker exists before the first update, and that counts as not running.
    return m_download_thread && m_download_thread->isRunning();
}

// Blocks the calling thread until both workers have ended. The worker objects are kept, so a
// second call, from the destructor after a close, finds them ended and does not block.
void Autopatcher::stop_workers()
{
    if (m_download_thread) {
        // The worker also aborts the transfer in progress, so this wait is short.
        m_download_thread->cancelled = true;
        m_download_thread->wait();
    }
    stop_check();
}

void Autopatcher::stop_check()
{
    // The check begins a second after construction, so a window closed sooner has no worker to
    // stop.
    if (!m_check_thread)
        return;
    // The request has to come before the wait below, which would otherwise last until the check
    // finished by itself.
    if (m_check_thread->isRunning())
        m_check_thread->request_stop();
    // Also for a thread that has just ended: wait() is what orders its last steps before us.
    m_check_thread->wait();
}
