#pragma once

#include <QFont>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QTimer;

namespace platform {

// A box over a host widget that shows a busy spinner, a round progress figure
// or a view of the caller's, with a label and a detail line below it.
//
// It is made for its host and added on top of the host's children; it covers
// the whole host (following the host's size) and, while visible, takes the
// mouse clicks meant for the host. Showing and hiding fade its opacity; when a
// hide has ended it is "finished": hidden, still a child of its host unless it
// was marked to be removed on hide, in which case it leaves the host and is
// deleted (hold it in a QPointer).
//
// Threads: every setter, show and hide may be called from any thread; off the
// main thread the change is handed to the main thread (in the order given) and
// dropped if the overlay is gone by then. Getters belong to the main thread.
// A background job that must not keep the overlay alive keeps a QPointer and
// calls onMainThread(), which never touches the overlay off the main thread.
class ProgressOverlay : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Busy, Determinate, CustomView };
    // Hidden: made, never shown. Finished: a hide has ended.
    enum class State { Hidden, Showing, Shown, Hiding, Finished };

    explicit ProgressOverlay(QWidget* host);
    ~ProgressOverlay() override;

    QWidget* host() const { return m_host; }

    void setMode(Mode mode);
    Mode mode() const { return m_mode; }
    // Clamped to 0..1; shown by the Determinate figure.
    void setProgress(float progress);
    float progress() const { return m_progress; }
    void setLabelText(const QString& text);
    QString labelText() const;
    void setLabelFont(const QFont& font);
    QFont labelFont() const;
    void setDetailsLabelText(const QString& text);
    QString detailsLabelText() const;
    void setDetailsLabelFont(const QFont& font);
    QFont detailsLabelFont() const;
    // Main thread only. Takes the view over (the earlier one is deleted); it
    // takes the indicator's place in CustomView mode, at its own size.
    void setCustomView(QWidget* view);
    QWidget* customView() const { return m_customView; }

    void setRemoveFromSuperViewOnHide(bool remove);
    bool removeFromSuperViewOnHide() const { return m_removeOnHide; }

    // Shows (again); a hiding or finished overlay comes back and its pending
    // delayed hide is dropped. An overlay already shown is left alone.
    void showAnimated(bool animated = true);
    // Hides now; a pending delayed hide is dropped. A finished overlay marked
    // to be removed on hide leaves its host at once.
    void hideAnimated(bool animated = true);
    // Hides after the delay on the overlay's own timer. A hide already pending
    // that falls due earlier is kept: the earliest pending hide wins.
    void hideAfterDelay(double seconds, bool animated = true);
    bool hasPendingHide() const;
    // Milliseconds until the pending hide; -1 when none is pending.
    int pendingHideRemainingMs() const;

    State state() const { return m_state; }
    bool isFinished() const { return m_state == State::Finished; }

    // Fade duration in milliseconds (0: no animation). New overlays take the
    // process-wide default, which tests shorten.
    void setAnimationDuration(int ms) { m_animationMs = ms < 0 ? 0 : ms; }
    int animationDuration() const { return m_animationMs; }
    static void setDefaultAnimationDuration(int ms);
    static int defaultAnimationDuration();

    // The topmost overlay among the view's children (null when none), and all
    // of them, lowest first. Overlays already removed from the view are left out.
    static ProgressOverlay* overlayForView(const QWidget* view);
    static QList<ProgressOverlay*> allOverlaysForView(const QWidget* view);

    // Runs `change` on the main thread if the overlay still exists then; safe
    // to call from any thread with a pointer that may have gone meanwhile.
    static void onMainThread(QPointer<ProgressOverlay> overlay, std::function<void(ProgressOverlay&)> change);

signals:
    // A hide has ended (the overlay is finished).
    void finishedHiding();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
#if QT_CONFIG(wheelevent)
    void wheelEvent(QWheelEvent* event) override;
#endif

private:
    bool handOffIfBackground(std::function<void(ProgressOverlay&)> change);
    void changeLabel(QLabel* ProgressOverlay::*label, std::function<void(QLabel&)> change);
    void fadeTo(qreal opacity, bool animated);
    void onFadeFinished();
    void finishHiding();
    void removeFromHost();
    void updateIndicator();
    void relayout();

    QPointer<QWidget> m_host;
    Mode m_mode = Mode::Busy;
    State m_state = State::Hidden;
    float m_progress = 0.0f;
    bool m_removeOnHide = false;
    bool m_removed = false;
    bool m_delayedHideAnimated = true;
    int m_animationMs;
    QRect m_bezel;

    QGraphicsOpacityEffect* m_opacity = nullptr;
    QPropertyAnimation* m_fade = nullptr;
    QTimer* m_hideTimer = nullptr;
    QWidget* m_spinner = nullptr;
    QWidget* m_roundProgress = nullptr;
    QPointer<QWidget> m_customView;
    QLabel* m_label = nullptr;
    QLabel* m_details = nullptr;
};

} // namespace platform
