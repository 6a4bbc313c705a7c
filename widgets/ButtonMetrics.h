#pragma once

#include <QVariant>

#include <array>

// Sizes of a painted button: border width and corner radius in pixels.
// The remaining slots are kept for callers but not read by the buttons.
class ButtonMetrics
{
public:
    enum Index {
        BorderWidth = 0,
        CornerRadius = 1,
    };
    static constexpr int kCount = 5;

    ButtonMetrics();

    // The metric as an int, or an invalid QVariant outside 0..4.
    QVariant Value(int index) const;
    void SetValue(int index, int value);

private:
    std::array<int, kCount> m_values;
};

namespace ZRUI {
using ::ButtonMetrics;
}
