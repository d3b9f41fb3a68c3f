#include "board/capture.h"

#include <algorithm>
#include <cstdlib>

#include "services/helpers.h"

namespace board {

double desktopscale(int sw, int sh, const std::function<bool(int x, int y)>& readable) {
    double r = 16, step = 16;
    do {
        step /= 2;
        const int x = int(services::roundto(r * sw, 0)), y = int(services::roundto(r * sh, 0));
        if (readable && readable(x, y))
            r += step;
        else
            r -= step;
    } while (step >= 0.001);
    return services::roundto(100 * r, 0) / 100;
}

QRect captureband(QPoint start, QPoint pointer) {
    if (std::abs(pointer.x() - start.x()) <= 3 || std::abs(pointer.y() - start.y()) <= 3) return {};
    const int l = std::min(start.x(), pointer.x()), t = std::min(start.y(), pointer.y());
    const int r = std::max(start.x(), pointer.x()), b = std::max(start.y(), pointer.y());
    return QRect(l, t, r - l + 1, b - t + 1);
}

bool waitover(double t0, double t, double seconds) {
    if (t < t0) t += 86400;
    return t > t0 + seconds;
}

} // namespace board
