// The two calculators wired to the main window's tool buttons.
#pragma once

namespace mainwindow {

class geoform;

void installcalculators(geoform* main);

} // namespace mainwindow
