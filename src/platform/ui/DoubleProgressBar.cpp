/*
 * Shows a double value on QProgressBar's integer scale: the setters store their input, with a
 * fallback for NaN and infinity, and refresh() maps the clamped value to a step.
 */
#include "platform/ui/DoubleProgressBar.h"

#include <cmath>

namespace platform {

namespace {

double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

} // namespace

DoubleProgressBar::DoubleProgressBar(QWidget* parent)
    : QProgressBar(parent)
{
    QProgressBar::setRange(0, kSteps);
    QProgressBar::setValue(0);
    setTextVisible(false);
}

void DoubleProgressBar::setMinValue(double minimum)
{
    m_min = finiteOr(minimum, 0.0);
    refresh();
}

void DoubleProgressBar::setMaxValue(double maximum)
{
    m_max = finiteOr(maximum, 0.0);
    refresh();
}

void DoubleProgressBar::setRange(int minimum, int maximum)
{
    m_min = minimum;
    m_max = maximum;
    refresh();
}

void DoubleProgressBar::setDoubleValue(double value)
{
    m_value = finiteOr(value, m_min);
    refresh();
}

void DoubleProgressBar::incrementBy(double delta)
{
    // Counts from the clamped value: with 150 stored in the range 0..100, a delta of -10 gives 90,
    // not 140.
    setDoubleValue(doubleValue() + finiteOr(delta, 0.0));
}

double DoubleProgressBar::doubleValue() const
{
    if (!(m_max > m_min))
        return m_min;
    return qBound(m_min, m_value, m_max);
}

void DoubleProgressBar::refresh()
{
    // The integer range stays 0..kSteps whatever the double range is.
    if (!(m_max > m_min)) {
        QProgressBar::setValue(0);
        return;
    }
    // A value of 30 in the range 20..60 gives 0.25 and so step 2500.
    const double fraction = (doubleValue() - m_min) / (m_max - m_min);
    QProgressBar::setValue(int(std::lround(fraction * kSteps)));
}

} // namespace platform
