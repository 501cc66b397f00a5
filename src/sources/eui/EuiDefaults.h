#pragma once

#include <QString>

// The EUI settings kept in the user defaults and the notice posted when the
// settings window changes them. The settings window writes them; the EUI tab
// reads the indexes on every use and rebuilds its settings line on the notice.
namespace eui {

// Index of the chosen download line (0 to 3: s1 to s4); 0 when absent.
inline const QString kEuiLineKey = QStringLiteral("com.kre.eui_line");
// Index of the chosen edition (0 development, 1 stable, 2 PTR, 3 beta,
// anything else the further edition); 0 when absent.
inline const QString kEuiEditionKey = QStringLiteral("com.kre.eui_edition");
// Posted after the settings window stored a new line or edition.
inline const QString kEuiSettingChangedNotification = QStringLiteral("com.kre.notification.euisetting_changed");

} // namespace eui
