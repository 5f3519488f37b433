// One window of the application: a frameless top-level widget holding a
// web view whose page is locked to the application's origin.
//
// The page never leaves the app: a main-frame navigation to anywhere else
// is refused, and a new window (window.open, target=_blank) is handed to
// `open_external`, which applies the opener's scheme check. The web engine
// asks about most navigations first; those it commits without asking
// (about:blank, about:srcdoc) are undone as soon as the page's address
// changes: the window's own page is loaded again. File drops are off.
// Release builds offer no developer tools in the context menu.
//
// Main thread only.
#pragma once

#include <functional>
#include <string>

#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include "app/app_config.h"

class QWebEngineProfile;

namespace vo::shell {

class AppPage : public QWebEnginePage {
  Q_OBJECT
 public:
  // `home`: the window's own page, loaded again after a navigation that
  // could not be refused in advance.
  AppPage(const AppConfiguration& config, QWebEngineProfile* profile, QUrl home,
          std::function<void(const QUrl&)> open_external, QObject* parent = nullptr);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  // Console diagnostics are not part of the application log.
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

 private:
  bool is_app_url(const QUrl& url) const;

  const AppConfiguration& config_;
  QUrl home_;
};

class WebView : public QWebEngineView {
  Q_OBJECT
 public:
  using QWebEngineView::QWebEngineView;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
};

class WebWindow : public QWidget {
  Q_OBJECT
 public:
  WebWindow(const WindowSettings& settings, AppPage* page);

  const std::string& label() const { return label_; }
  AppPage* page() const { return page_; }
  WebView* view() const { return view_; }

  // The window-event handler: called for every close request, which is
  // always refused (the handler hides or minimizes the window).
  std::function<void(WebWindow&)> on_close_request;

  // Centres the window on its screen.
  void center();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::string label_;
  AppPage* page_;
  WebView* view_;
};

}  // namespace vo::shell
