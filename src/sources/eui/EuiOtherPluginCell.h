#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

#include "sources/eui/EuiXml.h"

class QAbstractButton;
class QLabel;
class QPushButton;

// The row of one optional EUI add-on: name, version and description, and an
// install/remove toggle. The toggle shows the item's `installed` flag and is
// enabled only once the item is `checked` and while it is not `busy`. Turning it on asks the row's
// delegate to install the item, turning it off to remove it; each request
// goes out only when the delegate answers it (EuiCellDelegate.h). The row
// reacts to clicks only. Main thread only.
class EuiOtherPluginCell : public QWidget {
    Q_OBJECT
public:
    static const QString kInstallTitle;  // "安装", shown while off
    static const QString kRemoveTitle;   // "移除", shown while on

    explicit EuiOtherPluginCell(QWidget* parent = nullptr);

    const std::shared_ptr<EuiXml_AItem>& objectValue() const { return m_objectValue; }
    // Shows the item: its texts, its flags as the toggle's state and enabling.
    void setObjectValue(const std::shared_ptr<EuiXml_AItem>& item);

    // The toggle's action (its state has flipped already).
    void onBtnAction(QAbstractButton* sender);

    QPushButton* button() const { return m_button; }
    // Turns the toggle on or off without asking the delegate anything.
    void setButtonState(bool on);
    QObject* delegate() const { return m_delegate; }
    void setDelegate(QObject* delegate) { m_delegate = delegate; }
    QLabel* name() const { return m_name; }
    QLabel* ver() const { return m_ver; }
    QLabel* descript() const { return m_descript; }

private:
    void awakeFromNib();

    std::shared_ptr<EuiXml_AItem> m_objectValue;
    QPushButton* m_button = nullptr;
    QPointer<QObject> m_delegate;
    QLabel* m_name = nullptr;
    QLabel* m_ver = nullptr;
    QLabel* m_descript = nullptr;
};
