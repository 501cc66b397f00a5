/*
 * Covers a host widget with a translucent box and drives its fades. Showing and hiding set a state
 * and start an opacity fade; the end of the fade settles the state and, after a hide, may detach
 * the overlay from its host. Setters called off the main thread post a closure that repeats the
 * call there. Changes of mode, label, custom view or size end in one layout pass, which computes
 * the rectangle that painting uses. A single-shot timer holds at most one delayed hide.
 */
#include "platform/ui/ProgressOverlay.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTimer>

#include <atomic>

#include "platform/MainThread.h"

namespace platform {

namespace {

// Atomic because it may be set and read on different threads. An overlay copies the value when it
// is constructed, so a later change leaves existing overlays as they are.
std::atomic<int> g_defaultAnimationMs{300};

constexpr int kIndicatorSize = 37;
constexpr int kOuterMargin = 20;  // between the host's edge and the box
constexpr int kInnerMargin = 20;  // between the box's edge and its content
constexpr int kSpacing = 8;
const QColor kForeground(255, 255, 255);

// Twelve spokes, the brightest one stepping round.
class BusyIndicator : public QWidget {
public:
    explicit BusyIndicator(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(kIndicatorSize, kIndicatorSize);
        // Mouse events fall through to the overlay underneath, which swallows them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_timer.setInterval(80);
        // Twelve steps of 80 ms make one full turn in 960 ms.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_step = (m_step + 1) % 12;
            update();
        });
    }

protected:
    // The timer runs only between show and hide events, so a hidden spinner causes no repaints.
    void showEvent(QShowEvent*) override { m_timer.start(); }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, height() / 2.0);
        // Stopping 2 pixels short of the edge leaves room for the round cap of the 3-pixel pen,
        // which reaches 1.5 pixels past the line's end.
        const qreal outer = kIndicatorSize / 2.0 - 2;
        const qreal inner = outer * 0.45;
        for (int i = 0; i < 12; ++i) {
            QColor c = kForeground;
            // Steps since spoke i was the brightest. Adding 12 keeps the dividend from going
            // negative: step 2 and spoke 5 give (2 - 5 + 12) % 12 = 9, so an alpha of about 0.36.
            // The oldest spoke, age 11, still keeps about 0.21.
            const int age = (m_step - i + 12) % 12;
            c.setAlphaF(1.0 - age / 14.0);
            p.setPen(QPen(c, 3.0, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, -inner), QPointF(0, -outer));
            p.rotate(30.0);
        }
    }

private:
    QTimer m_timer;
    int m_step = 0;
};

// A ring with a pie filling clockwise from the top.
class RoundProgress : public QWidget {
public:
    explicit RoundProgress(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(kIndicatorSize, kIndicatorSize);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Expects a value already clamped to 0..1, as ProgressOverlay::setProgress() passes it.
    void setProgress(float progress)
    {
        m_progress = progress;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half of the 2-pixel pen falls outside the ellipse's path, so the inset keeps the ring
        // from being cut off at the widget's edge.
        const QRectF ring = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        p.setPen(QPen(kForeground, 2.0));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(ring);
        const QRectF pie = ring.adjusted(3, 3, -3, -3);
        p.setPen(Qt::NoPen);
        p.setBrush(kForeground);
        // Qt counts pie angles in sixteenths of a degree, counterclockwise from three o'clock. So
        // 90 * 16 is the top and a negative span runs clockwise: progress 0.25 gives -1440, a
        // quarter turn.
        p.drawPie(pie, 90 * 16, -qRound(360.0 * 16 * m_progress));
    }

private:
    float m_progress = 0.0f;
};

// The label starts hidden; relayout() shows it once it has text. Plain text format keeps markup in
// a caller's text from being interpreted.
QLabel* makeLabel(QWidget* parent, int pixelSize)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = label->font();
    font.setBold(true);
    font.setPixelSize(pixelSize);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, kForeground);
    label->setPalette(pal);
    label->hide();
    return label;
}

// Size of a label's text wrapped to at most `maxWidth`, with a pixel of
// slack so rounding never clips a glyph.
QSize wrappedSize(const QLabel* label, int maxWidth)
{
    // The default QSize counts as empty, so relayout() gives this label neither room nor spacing.
    if (label->text().isEmpty())
        return {};
    // The height of 100000 is merely ample room, so that the width alone decides where lines
    // break.
    const QRect r = label->fontMetrics().boundingRect(QRect(0, 0, qMax(1, maxWidth), 100000),
                                                      Qt::TextWordWrap | Qt::AlignHCenter, label->text());
    const int w = qMin(r.width() + 2, qMax(1, maxWidth));
    return {w, label->heightForWidth(w) + 1};
}

// Gives null in CustomView mode while no view is set; relayout() then lays out the labels alone.
QWidget* indicatorFor(ProgressOverlay::Mode mode, QWidget* spinner, QWidget* round, QWidget* custom)
{
    switch (mode) {
    case ProgressOverlay::Mode::Busy: return spinner;
    case ProgressOverlay::Mode::Determinate: return round;
    case ProgressOverlay::Mode::CustomView: return custom;
    }
    return nullptr;
}

} // namespace

// Builds the overlay hidden and fully transparent. The helper objects and child widgets are
// parented to it or to its effect and are deleted along with it. updateIndicator() has to come
// after they are created, because it and relayout() use them without null checks.
ProgressOverlay::ProgressOverlay(QWidget* host)
    : QWidget(host), m_host(host), m_animationMs(g_defaultAnimationMs.load())
{
    Q_ASSERT(host);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);

    // The effect applies to the widget together with its children, so animating this one opacity
    // fades the box, the indicator and the labels as a whole.
    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(0.0);
    setGraphicsEffect(m_opacity);
    m_fade = new QPropertyAnimation(m_opacity, "opacity", this);
    connect(m_fade, &QPropertyAnimation::finished, this, &ProgressOverlay::onFadeFinished);

    m_hideTimer = new QTimer(this);
    m_hideTimer->setSingleShot(true);
    // Coarse timers may fire late by 5%, which would blur "earliest hide wins".
    m_hideTimer->setTimerType(Qt::PreciseTimer);
    connect(m_hideTimer, &QTimer::timeout, this, [this] { hideAnimated(m_delayedHideAnimated); });

    m_spinner = new BusyIndicator(this);
    m_roundProgress = new RoundProgress(this);
    m_label = makeLabel(this, 16);
    m_details = makeLabel(this, 12);

    if (host) {
        setGeometry(host->rect());
        host->installEventFilter(this);
    }
    // An explicit hide keeps Qt from showing this child along with its host when the host is first
    // shown.
    QWidget::hide();
    raise();
    updateIndicator();
}

ProgressOverlay::~ProgressOverlay() = default;

// Returns true when the change has been posted and the caller must return at once. The posted
// closure calls the same setter again; on the main thread this returns false and the setter does
// its work.
bool ProgressOverlay::handOffIfBackground(std::function<void(ProgressOverlay&)> change)
{
    if (isMainThread())
        return false;
    onMainThread(QPointer<ProgressOverlay>(this), std::move(change));
    return true;
}

void ProgressOverlay::onMainThread(QPointer<ProgressOverlay> overlay, std::function<void(ProgressOverlay&)> change)
{
    if (!change)
        return;
    performOnMainThread([overlay = std::move(overlay), change = std::move(change)] {
        // Checked when the closure runs, not when it is posted. An overlay already removed but
        // still waiting for its deferred deletion is skipped too.
        if (overlay && !overlay->m_removed)
            change(*overlay);
    });
}

void ProgressOverlay::setDefaultAnimationDuration(int ms)
{
    g_defaultAnimationMs = ms < 0 ? 0 : ms;
}

int ProgressOverlay::defaultAnimationDuration()
{
    return g_defaultAnimationMs.load();
}

void ProgressOverlay::setMode(Mode mode)
{
    if (handOffIfBackground([mode](ProgressOverlay& o) { o.setMode(mode); }))
        return;
    m_mode = mode;
    updateIndicator();
}

void ProgressOverlay::setProgress(float progress)
{
    if (handOffIfBackground([progress](ProgressOverlay& o) { o.setProgress(progress); }))
        return;
    if (!(progress >= 0.0f))  // NaN too
        progress = 0.0f;
    m_progress = qMin(progress, 1.0f);
    // The cast holds because the constructor always puts a RoundProgress here; the header knows it
    // only as a QWidget, since the class is local to this file.
    static_cast<RoundProgress*>(m_roundProgress)->setProgress(m_progress);
}

// Takes a pointer to member rather than a label, so a handed-off call looks the label up only on
// the main thread, in an overlay known to exist. Text and font both affect the box's size, hence
// the relayout.
void ProgressOverlay::changeLabel(QLabel* ProgressOverlay::*label, std::function<void(QLabel&)> change)
{
    if (handOffIfBackground([label, change](ProgressOverlay& o) { o.changeLabel(label, change); }))
        return;
    change(*(this->*label));
    relayout();
}

void ProgressOverlay::setLabelText(const QString& text)
{
    changeLabel(&ProgressOverlay::m_label, [text](QLabel& l) { l.setText(text); });
}

void ProgressOverlay::setLabelFont(const QFont& font)
{
    changeLabel(&ProgressOverlay::m_label, [font](QLabel& l) { l.setFont(font); });
}

void ProgressOverlay::setDetailsLabelText(const QString& text)
{
    changeLabel(&ProgressOverlay::m_details, [text](QLabel& l) { l.setText(text); });
}

void ProgressOverlay::setDetailsLabelFont(const QFont& font)
{
    changeLabel(&ProgressOverlay::m_details, [font](QLabel& l) { l.setFont(font); });
}

QString ProgressOverlay::labelText() const { return m_label->text(); }
QFont ProgressOverlay::labelFont() const { return m_label->font(); }
QString ProgressOverlay::detailsLabelText() const { return m_details->text(); }
QFont ProgressOverlay::detailsLabelFont() const { return m_details->font(); }

void ProgressOverlay::setCustomView(QWidget* view)
{
    Q_ASSERT(isMainThread());
    // Without this return, setting the same view again would schedule the view in use for
    // deletion.
    if (m_customView == view)
        return;
    if (m_customView)
        m_customView->deleteLater();
    m_customView = view;
    if (view) {
        // setParent() hides the view; updateIndicator() below shows it again if the mode is
        // CustomView.
        view->setParent(this);
        view->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    updateIndicator();
}

void ProgressOverlay::setRemoveFromSuperViewOnHide(bool remove)
{
    if (handOffIfBackground([remove](ProgressOverlay& o) { o.setRemoveFromSuperViewOnHide(remove); }))
        return;
    m_removeOnHide = remove;
}

// Also brings back an overlay in the middle of hiding, whose fade then turns round from its
// current opacity. The state is set before fadeTo(), because an unanimated fade calls
// onFadeFinished() at once and that reads the state.
void ProgressOverlay::showAnimated(bool animated)
{
    if (handOffIfBackground([animated](ProgressOverlay& o) { o.showAnimated(animated); }))
        return;
    // Returning here leaves the timer alone, so a delayed hide pending on a visible overlay still
    // takes place.
    if (m_removed || m_state == State::Showing || m_state == State::Shown)
        return;
    m_hideTimer->stop();
    m_state = State::Showing;
    if (m_host)
        setGeometry(m_host->rect());
    QWidget::show();
    raise();
    relayout();
    fadeTo(1.0, animated);
}

// An overlay that was never shown takes the full path too: it ends as Finished and emits
// finishedHiding(). A call during a running hide changes nothing but the timer, so an unanimated
// one does not cut the fade short.
void ProgressOverlay::hideAnimated(bool animated)
{
    if (handOffIfBackground([animated](ProgressOverlay& o) { o.hideAnimated(animated); }))
        return;
    m_hideTimer->stop();
    if (m_removed || m_state == State::Hiding)
        return;
    if (m_state == State::Finished) {
        // Hidden already; one marked since then still has to leave its host.
        if (m_removeOnHide)
            removeFromHost();
        return;
    }
    m_state = State::Hiding;
    fadeTo(0.0, animated);
}

void ProgressOverlay::hideAfterDelay(double seconds, bool animated)
{
    if (handOffIfBackground([seconds, animated](ProgressOverlay& o) { o.hideAfterDelay(seconds, animated); }))
        return;
    if (m_removed)
        return;
    const int ms = timerMilliseconds(seconds);
    // With 500 ms left, a request for 2000 ms is ignored along with its animated flag, while one
    // for 200 ms restarts the timer and brings its own flag.
    if (m_hideTimer->isActive() && m_hideTimer->remainingTime() <= ms)
        return;
    m_delayedHideAnimated = animated;
    m_hideTimer->start(ms);
}

bool ProgressOverlay::hasPendingHide() const
{
    return m_hideTimer->isActive();
}

int ProgressOverlay::pendingHideRemainingMs() const
{
    return m_hideTimer->isActive() ? m_hideTimer->remainingTime() : -1;
}

void ProgressOverlay::fadeTo(qreal opacity, bool animated)
{
    // A fade stopped before its end does not emit finished(), so the interrupted one cannot settle
    // the new state.
    m_fade->stop();
    if (!animated || m_animationMs <= 0) {
        m_opacity->setOpacity(opacity);
        onFadeFinished();
        return;
    }
    m_fade->setDuration(m_animationMs);
    // Starting from the current opacity avoids a jump: a hide that interrupts a show at 0.4 fades
    // from 0.4 to 0, over the full duration.
    m_fade->setStartValue(m_opacity->opacity());
    m_fade->setEndValue(opacity);
    m_fade->start();
}

// Reached from the animation and directly from an unanimated fadeTo(); the state tells which kind
// of fade has ended.
void ProgressOverlay::onFadeFinished()
{
    if (m_state == State::Showing)
        m_state = State::Shown;
    else if (m_state == State::Hiding)
        finishHiding();
}

void ProgressOverlay::finishHiding()
{
    QWidget::hide();
    m_state = State::Finished;
    if (m_removeOnHide)
        removeFromHost();
    // Emitted last, so listeners already see the Finished state. The overlay is still alive even
    // when removed, since removeFromHost() only defers the deletion.
    emit finishedHiding();
}

void ProgressOverlay::removeFromHost()
{
    // Out of the host's lookups at once; the widget itself goes later.
    m_removed = true;
    if (m_host)
        m_host->removeEventFilter(this);
    deleteLater();
}

void ProgressOverlay::updateIndicator()
{
    m_spinner->setVisible(m_mode == Mode::Busy);
    m_roundProgress->setVisible(m_mode == Mode::Determinate);
    if (m_customView)
        m_customView->setVisible(m_mode == Mode::CustomView);
    relayout();
}

// Sizes the box round its content and stacks indicator, label and details in it, centred. On a
// host 400 wide the content may take 400 - 40 - 40 = 320. A lone spinner gives a box of 77 by 77;
// with a label of 100 by 20 the content is 100 by 37 + 8 + 20 = 65, and the box 140 by 105.
void ProgressOverlay::relayout()
{
    QWidget* indicator = indicatorFor(m_mode, m_spinner, m_roundProgress, m_customView);
    // The lower bound of 1 keeps the width usable on a host smaller than the margins.
    const int maxContent = qMax(1, width() - 2 * kOuterMargin - 2 * kInnerMargin);
    const QSize ind = indicator ? indicator->size().boundedTo(QSize(maxContent, maxContent)) : QSize();
    const QSize label = wrappedSize(m_label, maxContent);
    const QSize details = wrappedSize(m_details, maxContent);

    int contentW = qMax(ind.width(), qMax(label.width(), details.width()));
    int contentH = 0;
    for (const QSize& s : {ind, label, details}) {
        if (s.isEmpty())
            continue;
        if (contentH > 0)
            contentH += kSpacing;
        contentH += s.height();
    }
    // Never narrower than tall, so a lone spinner sits in a square.
    contentW = qMax(contentW, qMin(contentH, maxContent));
    const QSize box(contentW + 2 * kInnerMargin, contentH + 2 * kInnerMargin);
    m_bezel = QRect(QPoint((width() - box.width()) / 2, (height() - box.height()) / 2), box);

    int y = m_bezel.top() + kInnerMargin;
    // Moves y down after each placed widget, so the order of the calls is the order on screen. A
    // label's visibility follows its text, while the indicator's is left to updateIndicator().
    auto place = [&](QWidget* w, QSize s) {
        if (w != indicator)
            w->setVisible(!s.isEmpty());
        if (s.isEmpty())
            return;
        w->setGeometry(m_bezel.left() + (m_bezel.width() - s.width()) / 2, y, s.width(), s.height());
        y += s.height() + kSpacing;
    };
    if (indicator)
        place(indicator, ind);
    place(m_label, label);
    place(m_details, details);
    update();
}

bool ProgressOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // The new geometry leads to resizeEvent() and so to a relayout. The event is not consumed
    // here, and the host still handles it.
    if (watched == m_host && event->type() == QEvent::Resize)
        setGeometry(m_host->rect());
    return QWidget::eventFilter(watched, event);
}

void ProgressOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // The half-pixel inset puts the 1-pixel outline on pixel centres, which keeps its straight
    // edges sharp. Nothing is painted outside the box, so the host shows through there.
    box.addRoundedRect(QRectF(m_bezel).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(box, QColor(20, 20, 22, 235));
    p.setPen(QPen(QColor(255, 255, 255, 60), 1.0));
    p.drawPath(box);
}

void ProgressOverlay::resizeEvent(QResizeEvent*)
{
    relayout();
}

// Clicks on the covered host stop here.
void ProgressOverlay::mousePressEvent(QMouseEvent* event) { event->accept(); }
void ProgressOverlay::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void ProgressOverlay::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void ProgressOverlay::mouseMoveEvent(QMouseEvent* event) { event->accept(); }
#if QT_CONFIG(wheelevent)
// Accepting the event keeps the host from scrolling under the overlay.
void ProgressOverlay::wheelEvent(QWheelEvent* event) { event->accept(); }
#endif

ProgressOverlay* ProgressOverlay::overlayForView(const QWidget* view)
{
    const QList<ProgressOverlay*> all = allOverlaysForView(view);
    return all.isEmpty() ? nullptr : all.last();
}

QList<ProgressOverlay*> ProgressOverlay::allOverlaysForView(const QWidget* view)
{
    QList<ProgressOverlay*> result;
    if (!view)
        return result;
    // children() follows the stacking order: raise() moves a child to the end.
    for (QObject* child : view->children()) {
        auto* overlay = qobject_cast<ProgressOverlay*>(child);
        // A removed overlay stays among the children until its deferred deletion runs, so the flag
        // has to filter it out.
        if (overlay && !overlay->m_removed)
            result.append(overlay);
    }
    return result;
}

} // namespace platform
