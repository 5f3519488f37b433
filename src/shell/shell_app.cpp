#include "shell/shell_app.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include <QApplication>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <spdlog/spdlog.h>

#include "app/app_log.h"
#include "app/assembly.h"
#include "app/dirs.h"
#include "app/dispatcher.h"
#include "app/page_grants.h"
#include "app/page_services.h"
#include "app/single_instance.h"
#include "common/heap/heap_reuse.h"
#include "shell/asset_scheme.h"
#include "shell/page_bridge.h"
#include "shell/qt_platform.h"
#include "shell/startup.h"
#include "shell/web_window.h"

namespace vo::shell {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail_start(const std::string& why) {
  std::fprintf(stderr, "Vantorel-Orrivel cannot start: %s\n", why.c_str());
  flush_app_log();
  std::fflush(nullptr);
  std::_Exit(1);
}

// Only errors of the windowing library and of the web engine reach the log.
void qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtCriticalMsg && type != QtFatalMsg) return;
  const std::string_view category = context.category != nullptr ? context.category : "";
  const bool web = category.starts_with("qt.webengine") || category == "js";
  log_target(web ? kWebEngineLogTarget : kQtLogTarget)->error("{}", message.toStdString());
}

Result<AppContext> build_context() {
  auto config = parse_app_config(embedded_app_config_text());
  if (!config) return Error("the application configuration does not read: " + config.error_text());
  AppContext context{std::move(config).value(), embedded_assets(), QImage()};
  if (const AssetEntry* entry = context.assets.find(context.config.icon)) {
    if (auto png = decompress_asset(*entry)) {
      context.icon = QImage::fromData(reinterpret_cast<const uchar*>(png->data()), static_cast<int>(png->size()))
                         .convertToFormat(QImage::Format_RGBA8888);
    }
  }
  return context;
}

// The context is built once, on a thread of its own with an 8 MiB stack.
Result<AppContext> build_context_on_big_stack() {
  struct Job {
    std::optional<Result<AppContext>> result;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  auto body = [](void* p) -> void* {
    static_cast<Job*>(p)->result = build_context();
    return nullptr;
  };
  const int rc = pthread_create(&thread, &attr, body, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return Error("cannot start the context thread: " + std::string(std::strerror(rc)));
  pthread_join(thread, nullptr);
  if (!job.result) return Error("the context thread gave no context");
  return std::move(*job.result);
}

fs::path web_storage_dir() {
  auto base = standard_dir(DirKind::AppConfig);
  std::error_code ec;
  return (base ? *base : fs::current_path(ec)) / "WebView";
}

}  // namespace

int run(int argc, char** argv) {
  keep_freed_memory_for_reuse();
  std::vector<std::string> args(argv, argv + argc);

  // Logging first: everything after may want to say something.
  if (auto file = configure_app_log(standard_dir(DirKind::AppLog), kProductName); !file)
    spdlog::warn("logging to standard output only: {}", file.error_text());
  log_target(kQtLogTarget);
  log_target(kWebEngineLogTarget);
  qInstallMessageHandler(qt_message);

  // The shared state and the runtime exist before any window, so the
  // job-control commands work from the first page load on.
  static AppState state;
  static TaskRuntime runtime;
  register_shared_state(state);

  // The application context: configuration, page assets, window icon.
  auto context_result = build_context_on_big_stack();
  if (!context_result) fail_start(context_result.error_text());
  static AppContext context = std::move(context_result).value();
  const AppConfiguration& config = context.config;

  // Single instance: a second launch hands over its arguments and ends here,
  // before it opens anything.
  auto dir = instance_dir(config.identifier);
  if (!dir) fail_start("single instance: " + dir.error_text());
  std::error_code ec;
  auto acquired = SingleInstance::acquire(*dir, {args, fs::current_path(ec).string()});
  if (!acquired) fail_start("single instance: " + acquired.error_text());
  if (std::holds_alternative<SingleInstance::HandedOver>(*acquired)) return 0;
  static std::unique_ptr<InstanceServer> instance =
      std::move(std::get<std::unique_ptr<InstanceServer>>(*acquired));

  // The scheme must be known before the web engine starts.
  register_app_scheme(config);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  static int qt_argc = argc;
  auto* app = new QApplication(qt_argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setApplicationName(QString::fromStdString(config.product_name));
  QApplication::setApplicationVersion(QString::fromStdString(config.version));
  QGuiApplication::setDesktopFileName(QString::fromStdString(config.identifier));
  if (!context.icon.isNull()) QApplication::setWindowIcon(QIcon(QPixmap::fromImage(context.icon)));

  static QtPlatform platform;
  static Dispatcher dispatcher(platform, state, runtime);
  static PageServices services(config, platform, platform);
  static Shell shell{args, context, state, runtime, platform};

  // Both windows share one persistent profile, so local storage survives a
  // restart.
  auto* profile = new QWebEngineProfile(QString::fromStdString(config.identifier));
  const fs::path storage = web_storage_dir();
  profile->setPersistentStoragePath(QString::fromStdString(storage.string()));
  profile->setCachePath(QString::fromStdString((storage / "Cache").string()));
  profile->installUrlSchemeHandler(QByteArray::fromStdString(config.page_scheme()),
                                   new AssetSchemeHandler(config, context.assets, profile));

  // Ending (exit_app, the tray's Quit): the event loops end first, so no
  // handler or dialog of a page is on the stack when the pages go.
  platform.set_exit_handler([](int code) {
    spdlog::info("exiting with code {}", code);
    QCoreApplication::exit(code);
  });

  // Once the loop runs: the windows of the configuration ("main" hidden,
  // "splash" shown), then the setup hook.
  QTimer::singleShot(0, &platform, [profile] {
    const auto open_external = [](const QUrl& url) {
      const std::string text = url.toString(QUrl::FullyEncoded).toStdString();
      if (auto allowed = check_url_scope(operation_scope(context.config, "plugin:opener|open_url"), text); !allowed) {
        spdlog::warn("refused to open a new window for {}: scheme not allowed", url.scheme().toStdString());
        return;
      }
      (void)platform.open_url(text);
    };
    for (const auto& settings : context.config.windows) {
      const QUrl home(QString::fromStdString(context.config.page_url(settings)));
      auto* page = new AppPage(context.config, profile, home, open_external);
      auto* window = new WebWindow(settings, page);
      page->setParent(window);
      auto* bridge = new PageBridge(settings.label, page, dispatcher, services, &platform);
      auto* channel = new QWebChannel(page);
      channel->registerObject(QStringLiteral("vantorel"), bridge);
      page->setWebChannel(channel);
      window->on_close_request = [](WebWindow& w) { platform.handle_close_request(w); };
      platform.add_window(window, bridge);
      page->load(home);
      if (settings.visible) {
        window->show();
        window->activateWindow();
      }
    }
    // Later launches are taken once the windows they talk to exist.
    instance->listen([](SecondLaunch launch) { handle_second_instance(shell, launch); });
    setup_hook(shell);
  });

  const int code = QApplication::exec();
  // The pages, the profile and then the application go, so that the web
  // engine shuts down and writes what the pages stored (local storage);
  // then the process ends at once, without unwinding the task threads, which
  // may sit in network I/O.
  for (auto* widget : QApplication::topLevelWidgets()) {
    if (auto* w = qobject_cast<WebWindow*>(widget)) {
      delete w->view();
      delete w->page();
    }
  }
  delete profile;
  delete app;
  instance.reset();
  flush_app_log();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace vo::shell
