#pragma once
// The main window's saved rectangle fitted to the screens as they are at start: kept
// when its title strip can still be reached, else moved into the work area of the
// monitor nearest to its old corner. The corner is stored in pixels and the size in
// points, so sizes are compared in pixels of that monitor. Main thread, at start-up.
#include <cstdint>
#include <optional>

#include "state/state_file.h"

namespace tav::startup {

struct ScreenRect {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;  // one past the last pixel
    std::int64_t bottom = 0;
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// What the fit asks of the desktop; the work area is asked for only when needed.
class ScreenQuery {
  public:
    virtual ~ScreenQuery() = default;
    // The bounding rectangle of all monitors.
    [[nodiscard]] virtual ScreenRect virtual_screen() const = 0;
    // The work area of the monitor nearest to the point; none when unknown.
    [[nodiscard]] virtual std::optional<ScreenRect> nearest_work_area(std::int32_t x,
                                                                      std::int32_t y) const = 0;
    // The primary screen from (0, 0), which stands in for an unknown work area.
    [[nodiscard]] virtual ScreenRect primary_screen() const = 0;
    // Pixels per point of the monitor nearest to the point (1 at 100 % scaling).
    [[nodiscard]] virtual double pixels_per_point(std::int32_t /*x*/, std::int32_t /*y*/) const { return 1; }
};

// The smallest size a moved window is given, unless the work area is smaller.
inline constexpr std::int32_t kFitMinWidth = 700;
inline constexpr std::int32_t kFitMinHeight = 450;

// `stored` and the result hold the outer corner in pixels and the inner size in points.
// None when nothing was stored or the stored size is negative.
std::optional<WindowRect> fit_start_geometry(const std::optional<WindowRect>& stored,
                                             const ScreenQuery& screens);

// The desktop of this machine (Windows only).
const ScreenQuery& system_screens();

}  // namespace tav::startup
