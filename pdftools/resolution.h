// How finely an image file says its pixels were scanned or drawn, so that
// its page can have the picture's real size.
#pragma once

namespace tarvelo {

// Pixels to the inch across and down; 0 when the file records none that
// can be believed.
struct resolution {
    double x = 0;
    double y = 0;
};

// Pixels per inch across and down, if both lie between 50 and 2,400: files
// record 1, 0 or a misread unit far more often than a real scan outside it.
inline resolution perInch(double x, double y) {
    auto likely = [](double v) { return v >= 50 && v <= 2400; };
    return likely(x) && likely(y) ? resolution{x, y} : resolution{};
}

// The same for pixels per centimetre and per metre.
inline resolution perCentimetre(double x, double y) { return perInch(x * 2.54, y * 2.54); }
inline resolution perMetre(double x, double y) { return perInch(x * 0.0254, y * 0.0254); }

} // namespace tarvelo
