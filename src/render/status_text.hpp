#pragma once
// The status line's text, shared by the window and the headless driver.

#include <string>

#include "scene/entities.hpp"

namespace varn {

struct StatusValues {
    int sourceCount = 0;
    bool listenerPresent = false;
    double temperatureC = Atmosphere{}.temperatureC;
    double humidity = Atmosphere{}.humidity;
    double peakLevel = 0.0;
};

struct Scene;

// The values of `scene` and the output's peak level.
StatusValues statusValues(const Scene& scene, double peakLevel);

// Percent shown by the status line and its meter: trunc(clamp(peak * 100, 0, 100)).
int peakPercent(double peakLevel);

// UTF-8 text of the status line.
std::string statusText(const StatusValues& values);

}  // namespace varn
