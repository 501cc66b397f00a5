#pragma once

#include <QPointer>

#include "sources/mogu/PluginTableView.h"

class QAbstractButton;
class QLabel;
class QPushButton;

// The row of one Mogu add-on: its name and version and an install/remove
// toggle (on: installed or being installed). Turning the toggle on asks the
// row's delegate to install the row's entry, turning it off to remove it;
// each request goes out only when the delegate answers it
// (InstallItemResponder / RemoveItemResponder, sources/common/EuiCellDelegate.h).
class PluginCell : public TableCellView {
    Q_OBJECT
public:
    static const QString kInstallTitle;  // "安装", shown while off
    static const QString kRemoveTitle;   // "移除", shown while on

    explicit PluginCell(QWidget* parent = nullptr);

    // With an entry (MoGuPluginList_PItem): the name field shows Name, the
    // version field Ver, the toggle is on exactly when the entry is installed.
    void setObjectValue(const Object& object) override;

    // The toggle's action: state on sends onInstallItem, off onRemoveItem,
    // with the object value and this row.
    void onButtonAction(QAbstractButton* sender);

    QPushButton* button() const { return m_button; }
    QObject* delegate() const { return m_delegate; }
    void setDelegate(QObject* delegate) { m_delegate = delegate; }
    QLabel* name() const { return m_name; }
    QLabel* ver() const { return m_ver; }

private:
    void awakeFromNib();
    void showToggleTitle();

    QPushButton* m_button = nullptr;
    QPointer<QObject> m_delegate;
    QLabel* m_name = nullptr;
    QLabel* m_ver = nullptr;
};
