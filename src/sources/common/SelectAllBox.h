#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;

namespace tabs {

// The select-all box of an add-on table. Its title is in two colours, which
// a QCheckBox cannot draw: a box without text beside a label; a click on the
// label is a click on the box. clicked() comes only from the user (a click
// or the keyboard), never from setChecked.
class SelectAllBox : public QWidget {
    Q_OBJECT
public:
    explicit SelectAllBox(QWidget* parent = nullptr);

    QCheckBox* box() const { return m_box; }
    QLabel* label() const { return m_label; }

    // The whole title in white, its first occurrence of `greenPart` in pure green.
    void setTitle(const QString& title, const QString& greenPart);
    QString title() const { return m_title; }

    Qt::CheckState checkState() const;
    void setChecked(bool on);

signals:
    void clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCheckBox* m_box;
    QLabel* m_label;
    QString m_title;
};

} // namespace tabs
