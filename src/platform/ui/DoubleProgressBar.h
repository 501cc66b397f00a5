#pragma once

#include <QProgressBar>

#include "platform/HttpClient.h"

namespace platform {

// A progress bar with a double-valued range: QProgressBar counts in integers
// and turns into a busy animation when minimum and maximum are both 0, while
// callers set maxima of 1.0 or 100 and fractional values. This one keeps the
// double range and value itself and shows them on a fixed integer scale of
// kSteps steps, so the underlying bar never sees an empty range.
//
// The value is kept as set and shown clamped to the range; a maximum not
// above the minimum (0 included) shows an empty bar. The integer setters of
// QProgressBar are hidden by forwarding ones, so layouts (uic) that set
// value/maximum go through the same rules. Main thread only.
//
// As a download's progress receiver (hand it over as a ProgressReceiverRef
// from the bar's pointer) it is given the maximum 1.0 on attach and the
// received fraction as value.
class DoubleProgressBar : public QProgressBar, public ProgressReceiver {
    Q_OBJECT
public:
    static constexpr int kSteps = 10000;

    explicit DoubleProgressBar(QWidget* parent = nullptr);

    void setMinValue(double minimum);
    double minValue() const { return m_min; }
    void setMaxValue(double maximum) override;
    double maxValue() const { return m_max; }
    void setDoubleValue(double value) override;
    // What the bar shows: the value clamped to the range (the minimum when
    // the range is empty).
    double doubleValue() const;
    void incrementBy(double delta);

    void setMinimum(int minimum) { setMinValue(minimum); }
    void setMaximum(int maximum) { setMaxValue(maximum); }
    void setRange(int minimum, int maximum);
    void setValue(int value) { setDoubleValue(value); }
    void reset() { setDoubleValue(m_min); }

private:
    void refresh();

    double m_min = 0.0;
    double m_max = 100.0;
    double m_value = 0.0;
};

} // namespace platform
