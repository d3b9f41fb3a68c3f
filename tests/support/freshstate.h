// One reset for the state of the lower modules: each module's state struct goes back to its
// defaults with `= {}`, so a fixture starts (and leaves) as the program starts, and sets only
// what its tests need. A test program resets the modules it links: the test targets define
// VIMRANO_LINKS_<module> for each module they name, and a module brings the ones below it.
#pragma once

#if defined(VIMRANO_LINKS_mainwindow)
#define VIMRANO_LINKS_board 1
#define VIMRANO_LINKS_instruments 1
#define VIMRANO_LINKS_boardfiles 1
#endif
#if defined(VIMRANO_LINKS_instruments)
#define VIMRANO_LINKS_board 1
#define VIMRANO_LINKS_controls 1
#endif
#if defined(VIMRANO_LINKS_board) || defined(VIMRANO_LINKS_controls) || defined(VIMRANO_LINKS_boardfiles)
#define VIMRANO_LINKS_services 1
#endif
#if defined(VIMRANO_LINKS_services)
#define VIMRANO_LINKS_expressions 1
#endif

#if defined(VIMRANO_LINKS_expressions)
#include "expressions/evaluator.h"
#include "expressions/kernels.h"
#include "expressions/symbolic.h"
#endif
#if defined(VIMRANO_LINKS_services)
#include "services/files.h"
#include "services/globals.h"
#include "services/kblink.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/settings.h"
#endif
#if defined(VIMRANO_LINKS_controls)
#include "controls/fontchooser.h"
#include "controls/message.h"
#endif
#if defined(VIMRANO_LINKS_board)
#include "board/bitmaps.h"
#include "board/floodfill.h"
#include "board/input.h"
#include "board/lineoptions.h"
#include "board/papers.h"
#include "board/pointers.h"
#include "board/polygons.h"
#include "board/pool.h"
#include "board/selection.h"
#include "board/stamp.h"
#include "board/tools.h"
#include "board/undo.h"
#include "board/wiper.h"
#endif
#if defined(VIMRANO_LINKS_instruments)
#include "instruments/compasses.h"
#include "instruments/cover.h"
#include "instruments/geo.h"
#include "instruments/geoedge.h"
#include "instruments/geoinput.h"
#endif

// The state of every lower module the test program links, back to its defaults. The board's
// pooled surfaces and undo snapshots are given back first, since its state holds their handles.
// The sine tables are the start-up's constant tables, filled again after the reset.
inline void freshstate() {
#if defined(VIMRANO_LINKS_expressions)
    expressions::engine = {};
    expressions::kernelcounts = {};
    expressions::derivation = {};
#endif
#if defined(VIMRANO_LINKS_services)
    services::folders = {};
    services::config = {};
    services::pen = {};
    services::measures = {};
    services::trig = {};
    services::filltrigtables();
    services::settings = {};
    services::langtable = {};
    services::fileretry = {};
    services::filecalls = {};
    services::releasedatafolder();
    services::datafolderquestion = nullptr;
    services::kbtiming = {};
    services::kbpending = {};
    services::kbprocesses = {};
    services::lifecycle = {};
#endif
#if defined(VIMRANO_LINKS_controls)
    controls::fontchoice = {};
    controls::msg = {};
#endif
#if defined(VIMRANO_LINKS_board)
    board::clearundo();
    int none = 0;
    board::dcpoolop(board::poolclear, none);
    board::papers = {};
    board::wiper = {};
    board::pointers = {};
    board::bitmaps = {};
    board::input = {};
    for (board::boardoverlay* o : {&board::geo, &board::pass, &board::selbox, &board::gum, &board::scr}) *o = {};
    board::tools = {};
    board::polygons = {};
    board::stamping = {};
    board::undo = {};
    board::sel = {};
    board::fill = {};
    board::lineopts = {};
#endif
#if defined(VIMRANO_LINKS_instruments)
    instruments::setsquare = {};
    instruments::compasses = {};
    instruments::cover = {};
    instruments::rim = {};
    instruments::geotouch = {};
#endif
}
