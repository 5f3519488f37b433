#include "shell/web_window.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>

#include <spdlog/spdlog.h>

#include "app/page_grants.h"

namespace vo::shell {

namespace {

void log_refused(const QUrl& url) {
  // Only scheme and host: a refused URL may carry a query that is nobody's business.
  spdlog::warn("refused a navigation of the page to {}://{}", url.scheme().toStdString(), url.host().toStdString());
}

}  // namespace

AppPage::AppPage(const AppConfiguration& config, QWebEngineProfile* profile, QUrl home,
                 std::function<void(const QUrl&)> open_external, QObject* parent)
    : QWebEnginePage(profile, parent), config_(config), home_(std::move(home)) {
  // Nothing opens inside the app: new windows go to the system opener.
  connect(this, &QWebEnginePage::newWindowRequested, this,
          [open = std::move(open_external)](QWebEngineNewWindowRequest& request) { open(request.requestedUrl()); });
  // The engine commits about:blank and about:srcdoc in the main frame
  // without asking acceptNavigationRequest; such a page would stay blank
  // (with the bridge still there) until a restart.
  connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
    if (url.isEmpty() || is_app_url(url)) return;
    log_refused(url);
    load(home_);
  });
}

bool AppPage::is_app_url(const QUrl& url) const {
  return is_app_page(config_, url.toString(QUrl::FullyEncoded).toStdString());
}

bool AppPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
  if (!is_main_frame || is_app_url(url)) return true;
  log_refused(url);
  return false;
}

void WebView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
#ifndef VO_DEVTOOLS
  for (auto action : {QWebEnginePage::InspectElement, QWebEnginePage::ViewSource})
    menu->removeAction(page()->action(action));
#endif
  menu->setAttribute(Qt::WA_DeleteOnClose, true);
  menu->popup(event->globalPos());
}

WebWindow::WebWindow(const WindowSettings& s, AppPage* page) : label_(s.label), page_(page) {
  setWindowTitle(QString::fromStdString(s.title));
  Qt::WindowFlags flags = Qt::Window;
  if (!s.decorations) flags |= Qt::FramelessWindowHint;
  if (s.always_on_top) flags |= Qt::WindowStaysOnTopHint;
  setWindowFlags(flags);
  if (s.transparent) {
    setAttribute(Qt::WA_TranslucentBackground, true);
    page_->setBackgroundColor(Qt::transparent);
  }

  view_ = new WebView(this);
  view_->setPage(page_);
  view_->setAcceptDrops(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);

  // A minimum above the configured size wins: the window never shows smaller.
  const int w = static_cast<int>(std::max(s.width, s.min_width.value_or(0)));
  const int h = static_cast<int>(std::max(s.height, s.min_height.value_or(0)));
  if (s.min_width || s.min_height)
    setMinimumSize(static_cast<int>(s.min_width.value_or(0)), static_cast<int>(s.min_height.value_or(0)));
  if (s.max_width || s.max_height)
    setMaximumSize(static_cast<int>(s.max_width.value_or(QWIDGETSIZE_MAX)),
                   static_cast<int>(s.max_height.value_or(QWIDGETSIZE_MAX)));
  if (s.resizable)
    resize(w, h);
  else
    setFixedSize(w, h);
  center();
}

void WebWindow::center() {
  QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QRect area = screen->availableGeometry();
  move(area.center() - QPoint(width() / 2, height() / 2));
}

void WebWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (on_close_request) on_close_request(*this);
}

}  // namespace vo::shell
