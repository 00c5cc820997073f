#include "app/ui/Metrics.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace inkfold::metrics {

namespace {
double g_textScale = 1.0;
}

double textScale() { return g_textScale; }

void setTextScale(double scale) { g_textScale = scale > 0 ? scale : 1.0; }

QFont font(double points, int weight)
{
    QFont f = QGuiApplication::font();
    f.setPixelSize(std::max(1, int(std::lround(scaled(points)))));
    // CSS weights 100..900 map onto Qt's weights of the same numbers.
    f.setWeight(QFont::Weight(std::clamp(weight, 100, 900)));
    return f;
}

} // namespace inkfold::metrics
