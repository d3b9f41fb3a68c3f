#include "mainwindow/grapherwiring.h"

#include <memory>

#include "graphers/formuleform.h"
#include "mainwindow/geoform.h"
#include "mainwindow/panelhooks.h"
#include "services/windowhelpers.h"

namespace mainwindow {
namespace {
std::unique_ptr<graphers::formuleform> grapherwindow;
}

void installgraphers(geoform* main) {
    grapherwindow.reset();
    QObject::connect(main, &QObject::destroyed, [] { grapherwindow.reset(); });
    // Loaded at the first opening, afterwards only hidden and shown again.
    toolwindows["formuleform"] = [] {
        if (!grapherwindow) grapherwindow = std::make_unique<graphers::formuleform>();
        services::showmodal(grapherwindow.get());
    };
}
} // namespace mainwindow
