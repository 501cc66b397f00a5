#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

// What the benchmarks share.

// Figures of the rounds of one measurement.
struct Samples {
    QString name;
    std::vector<double> values;

    void add(double v) { values.push_back(v); }
    double median() const
    {
        if (values.empty())
            return 0;
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    double min() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
    double max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
    // "1.234 s (1.200–1.300)"
    QByteArray text() const
    {
        return QStringLiteral("%1 s (%2–%3)")
            .arg(median(), 0, 'f', 3)
            .arg(min(), 0, 'f', 3)
            .arg(max(), 0, 'f', 3)
            .toUtf8();
    }
};

// The integer after `name` on the command line, or `fallback`.
inline int option(const char* name, int fallback)
{
    const QStringList args = QCoreApplication::arguments();
    const qsizetype at = args.indexOf(QString::fromLatin1(name));
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
}

// Ticks on the main thread and keeps the longest gap between two ticks: the
// longest time the window stood still. `intervalMs` 0 ticks whenever the
// event loop turns; 1 is a 1 ms timer. A `label`, when given, is asked at the
// tick that ends the longest gap (what was on screen right after it).
class StallMeter {
public:
    explicit StallMeter(int intervalMs = 0, std::function<QString()> label = {}) : m_label(std::move(label))
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_ticks = 0;
        m_longestLabel.clear();
        m_timer.start();
    }
    void stop()
    {
        m_timer.stop();
        tick();
    }
    qint64 longestNs() const { return m_longest; }
    void print(const char* what) const
    {
        std::printf("%-34s longest stall %8.1f ms, %7lld ticks, total %8.1f ms", what, m_longest / 1e6,
                    static_cast<long long>(m_ticks), m_clock.nsecsElapsed() / 1e6);
        if (!m_longestLabel.isEmpty())
            std::printf(" (then: %s)", qPrintable(m_longestLabel));
        std::printf("\n");
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        if (now - m_last > m_longest) {
            m_longest = now - m_last;
            if (m_label)
                m_longestLabel = m_label();
        }
        m_last = now;
        ++m_ticks;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    std::function<QString()> m_label;
    QString m_longestLabel;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_ticks = 0;
};
