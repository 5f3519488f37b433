/*
 * Carries requests from the host and the pages over to Qt windows and dialogs. Window work passes
 * through on_main, which runs it at once or queues it. Events take their own path: emit offers
 * them to the pacing, what comes out is queued for the bridges, and a timer later releases what
 * was held back. The pacing state is shared between threads under pacing_mutex_. Once exiting_ is
 * set, queued window work and events do nothing.
 */
#include "shell/qt_platform.h"

#include <chrono>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include "app/dirs.h"
#include "app/spawn.h"
#include "shell/page_bridge.h"
#include "shell/web_window.h"

namespace vo::shell {
namespace {

QStringList name_filters(const std::vector<FileFilter>& filters) {
  QStringList out;
  for (const auto& f : filters) {
    QStringList patterns;
    for (const auto& ext : f.extensions) patterns << "*." + QString::fromStdString(ext);
    out << QString::fromStdString(f.name) + " (" + patterns.join(' ') + ")";
  }
  return out;
}

std::vector<std::string> to_paths(const QStringList& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.toStdString());
  return out;
}

}  // namespace

// The map borrows both pointers. A second window with the same label would replace the first
// entry.
void QtPlatform::add_window(WebWindow* window, PageBridge* bridge) { windows_[window->label()] = {window, bridge}; }

// Null for an unknown label. The map is read without a lock, which holds only while no window is
// being added.
WebWindow* QtPlatform::window(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.first;
}

void QtPlatform::on_main(std::function<void()> work) {
  if (exiting_) return;
  if (QThread::currentThread() == thread()) {
    work();
    return;
  }
  QMetaObject::invokeMethod(
      this,
      [this, work = std::move(work)] {
        // Checked again because the exit may have begun while the work was queued.
        if (!exiting_) work();
      },
      Qt::QueuedConnection);
}

void QtPlatform::hide_now(WebWindow& w) {
  if (w.label() == "main" && !tray_available_)
    w.showMinimized();
  else
    w.hide();
}

void QtPlatform::handle_close_request(WebWindow& w) { hide_now(w); }

void QtPlatform::emit(const std::string& event, const ojson& payload) {
  // Held across the offer and the queueing, so events from several threads are queued in the order
  // the pacing took them.
  std::lock_guard lock(pacing_mutex_);
  send_to_pages(pacing_.offer(event, payload, ProgressPacing::Clock::now()));
  arm_pacing();
}

void QtPlatform::send_to_pages(const std::vector<ProgressPacing::Event>& events) {
  for (const auto& event : events) {
    const QString name = QString::fromStdString(event.name);
    const QString json = QString::fromStdString(json_text(event.payload));
    // Always queued, also on the main thread: an event sent at once would
    // overtake the ones still waiting in the queue.
    QMetaObject::invokeMethod(
        this,
        [this, name, json] {
          if (exiting_) return;
          for (auto& [label, entry] : windows_) entry.second->send_event(name, json);
        },
        Qt::QueuedConnection);
  }
}

// Keeps at most one release under way: nothing happens if one is armed already or if the pacing
// holds nothing.
void QtPlatform::arm_pacing() {
  if (release_armed_ || !pacing_.due()) return;
  release_armed_ = true;
  // emit may run on any thread, so the timer is started from the main thread's event loop.
  QMetaObject::invokeMethod(
      this,
      [this] {
        std::chrono::milliseconds wait{0};
        {
          std::lock_guard lock(pacing_mutex_);
          if (auto due = pacing_.due()) {
            // Rounded up so the timer is not set short of the due time: 12.3 ms left becomes 13
            // ms. A time already past gives a negative wait, which is set to 0.
            wait = std::chrono::ceil<std::chrono::milliseconds>(*due - ProgressPacing::Clock::now());
            if (wait.count() < 0) wait = std::chrono::milliseconds(0);
          }
        }
        // Started even when nothing is due any more, because only release_held clears
        // release_armed_; without it no later release could be armed.
        QTimer::singleShot(wait, Qt::PreciseTimer, this, [this] { release_held(); });
      },
      Qt::QueuedConnection);
}

void QtPlatform::release_held() {
  std::lock_guard lock(pacing_mutex_);
  // Cleared before arm_pacing below, which would otherwise return at once and leave records that
  // are still held without a timer.
  release_armed_ = false;
  send_to_pages(pacing_.release(ProgressPacing::Clock::now()));
  arm_pacing();
}

std::optional<std::filesystem::path> QtPlatform::resolve_dir(DirKind kind) { return standard_dir(kind); }

bool QtPlatform::has_window(const std::string& label) { return windows_.count(label) != 0; }

Result<void> QtPlatform::show_window(const std::string& label, bool focus) {
  // The label is looked up on the calling thread so that an unknown one can be reported. Success
  // means the work was handed on, not that the window is already showing.
  WebWindow* w = window(label);
  if (w == nullptr) return Error("window not found: " + label);
  on_main([w, focus] {
    // Out of the tray and out of the task bar alike; a maximized window
    // comes back maximized.
    if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
    if (focus) {
      w->raise();
      w->activateWindow();
      // Hidden and shown again while the display's focus was still on it,
      // the window stays Qt's focus window, so the focus coming back is no
      // change to Qt and the window's widgets are left inactive (a page that
      // takes no keys): activate them here.
      if (QGuiApplication::focusWindow() == w->windowHandle() && !w->isActiveWindow()) {
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        QApplication::setActiveWindow(w);
        QT_WARNING_POP
      }
    }
  });
  return success();
}

Result<void> QtPlatform::hide_window(const std::string& label) {
  WebWindow* w = window(label);
  if (w == nullptr) return Error("window not found: " + label);
  on_main([this, w] { hide_now(*w); });
  return success();
}

Result<void> QtPlatform::request_close(const std::string& label) {
  WebWindow* w = window(label);
  if (w == nullptr) return Error("window not found: " + label);
  on_main([w] { w->close(); });  // refused by the window-event handler
  return success();
}

Result<void> QtPlatform::open_url(const std::string& url) { return spawn_detached(kSystemOpener, {url}); }

Result<void> QtPlatform::start_program(const std::string& program, const std::vector<std::string>& args) {
  return spawn_detached(program, args);
}

void QtPlatform::exit_app(int code) {
  // Queued even on the main thread: the command that asked is still on the
  // stack (inside the page's channel) and answers first.
  QMetaObject::invokeMethod(
      this,
      [this, code] {
        // The exchange lets only the first request through, so the handler runs at most once and
        // with the first code.
        if (exiting_.exchange(true)) return;
        if (exit_handler_) exit_handler_(code);
      },
      Qt::QueuedConnection);
}

void QtPlatform::minimize(const std::string& label) {
  if (WebWindow* w = window(label)) w->showMinimized();
}

void QtPlatform::toggle_maximize(const std::string& label) {
  WebWindow* w = window(label);
  if (w == nullptr) return;
  if (w->isMaximized())
    w->showNormal();
  else
    w->showMaximized();
}

void QtPlatform::start_dragging(const std::string& label) {
  WebWindow* w = window(label);
  // The native window handle is null until the window has been created. The window system then
  // carries out the move itself.
  if (w != nullptr && w->windowHandle() != nullptr) w->windowHandle()->startSystemMove();
}

// Returns while the dialog is still open. The paths arrive through `done`, and a cancelled dialog
// gives an empty list.
void QtPlatform::pick_open(const std::string& label, const OpenDialogOptions& options, PickFn done) {
  auto* dialog = new QFileDialog(window(label));
  dialog->setAttribute(Qt::WA_DeleteOnClose, true);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  // A directory pick takes precedence: `multiple` and the filters are ignored.
  if (options.directory) {
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
  } else {
    dialog->setFileMode(options.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (!options.filters.empty()) dialog->setNameFilters(name_filters(options.filters));
  }
  // Deletion on close is deferred, so the dialog can still be asked for its files here.
  connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
    done(result == QDialog::Accepted ? to_paths(dialog->selectedFiles()) : std::vector<std::string>{});
  });
  dialog->open();
}

void QtPlatform::pick_save(const std::string& label, const SaveDialogOptions& options, PickFn done) {
  auto* dialog = new QFileDialog(window(label));
  dialog->setAttribute(Qt::WA_DeleteOnClose, true);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  // Accepts a name that does not exist yet, which a save needs.
  dialog->setFileMode(QFileDialog::AnyFile);
  if (!options.filters.empty()) dialog->setNameFilters(name_filters(options.filters));
  if (!options.default_path.empty()) dialog->selectFile(QString::fromStdString(options.default_path));
  connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
    done(result == QDialog::Accepted ? to_paths(dialog->selectedFiles()) : std::vector<std::string>{});
  });
  dialog->open();
}

void QtPlatform::message(const std::string& label, const MessageDialogOptions& options, std::function<void()> done) {
  // Any kind other than "warning" or "error" shows the information icon.
  QMessageBox::Icon icon = QMessageBox::Information;
  if (options.kind == "warning") icon = QMessageBox::Warning;
  if (options.kind == "error") icon = QMessageBox::Critical;
  auto* box = new QMessageBox(icon, QString::fromStdString(options.title), QString::fromStdString(options.text),
                              QMessageBox::Ok, window(label));
  box->setAttribute(Qt::WA_DeleteOnClose, true);
  // The result is ignored: `done` runs however the box was closed.
  connect(box, &QMessageBox::finished, box, [done = std::move(done)](int) { done(); });
  box->open();
}

}  // namespace vo::shell
