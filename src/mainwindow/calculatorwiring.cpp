#include "mainwindow/calculatorwiring.h"

#include <QObject>

#include "calculators/calcwindow.h"
#include "controls/iconstore.h"
#include "mainwindow/geoform.h"
#include "mainwindow/panelhooks.h"

namespace mainwindow {

void installcalculators(geoform* main) {
    const controls::toolwindowentry calculator = calculators::calcentry();
    toolwindows[calculator.formname] = [calculator] {
        if (!calculators::calcslot.loaded()) controls::showbusy(true);
        calculator.show();
    };
    QObject::connect(main, &QObject::destroyed, [calculator] {
        toolwindows.erase(calculator.formname);
        calculator.unload();
    });
}

} // namespace mainwindow
