#include "shell/tray.h"

#include <QAction>
#include <QMenu>
#include <QPixmap>

namespace vo::shell {

Result<TrayState> build_tray(const QImage& icon, TrayHandlers handlers, QObject* parent) {
  if (icon.isNull()) return Error("the configuration has no default window icon");
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return TrayState::NoHost;

  auto* menu = new QMenu;
  menu->addAction(QStringLiteral("Show Wizard"))->setData(QStringLiteral("show"));
  menu->addAction(QStringLiteral("Quit"))->setData(QStringLiteral("quit"));
  QObject::connect(menu, &QMenu::triggered, menu,
                   [on_menu = handlers.menu](QAction* action) { on_menu(action->data().toString().toStdString()); });

  auto* tray = new QSystemTrayIcon(QIcon(QPixmap::fromImage(icon)), parent);
  tray->setToolTip(QStringLiteral("Vantorel Orrivel"));
  tray->setContextMenu(menu);
  QObject::connect(tray, &QSystemTrayIcon::activated, tray, [on_icon = handlers.icon](auto reason) { on_icon(reason); });
  QObject::connect(tray, &QObject::destroyed, menu, &QObject::deleteLater);
  tray->show();
  return TrayState::Shown;
}

}  // namespace vo::shell
