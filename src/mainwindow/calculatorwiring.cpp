#include "mainwindow/calculatorwiring.h"

#include <QObject>

#include "calculators/calcwindow.h"
#include "calculators/complexwindow.h"
#include "controls/iconstore.h"
#include "mainwindow/geoform.h"
#include "mainwindow/panelhooks.h"

namespace mainwindow {

namespace {
// Registers a window for its tool button; the busy indicator stands in while the window is
// made for its first showing.
void install(QObject* owner, const controls::toolwindowentry& entry, bool (*loaded)()) {
    toolwindows[entry.formname] = [entry, loaded] {
        if (!loaded()) controls::showbusy(true);
        entry.show();
    };
    QObject::connect(owner, &QObject::destroyed, [entry] {
        toolwindows.erase(entry.formname);
        entry.unload();
    });
}
} // namespace

void installcalculators(geoform* main) {
    install(main, calculators::calcentry(), [] { return calculators::calcslot.loaded(); });
    install(main, calculators::complexentry(), [] { return calculators::complexslot.loaded(); });
}

} // namespace mainwindow
