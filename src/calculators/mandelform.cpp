/*
 * Builds the fractal window and carries values between its input fields, its ten toggles and the
 * engine. A drawing takes one path: requestdrawing bounds the texts, storefractalinputs copies
 * them with the toggle flags into engine.settings, recordhistory accepts or refuses them, and
 * startdrawing follows. In the other direction showfractalinputs puts engine.settings back on the
 * controls after a reset, a step back or a load. The next request reads the controls, so a change
 * made to engine.settings alone is overwritten. The shared frac tells showcalculatorandfractals
 * which window comes next when this one hides.
 */
#include "calculators/mandelform.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cmath>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "board/clipboard.h"
#include "calculators/complexwindow.h"
#include "controls/buttons.h"
#include "controls/captionbuttons.h"
#include "controls/iconstore.h"
#include "controls/popuplists.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/kblink.h"
#include "services/langtext.h"
#include "services/numtext.h"
#include "services/windowhelpers.h"

namespace calculators {

namespace {
constexpr int fractalpad = 5;
constexpr int fieldback = 12648447; // RGB(255, 255, 192)
constexpr int lightgreen = 65280;   // RGB(0, 255, 0)

// Rounds to the nearest pixel: at 15 twips a pixel, 7335 becomes 489. The horizontal scale serves
// for heights as well.
int mandelpx(double twips) { return int(std::lround(twips / services::measures.twipsx)); }

// One worker for each processor this process may run on but one: the window's own thread paints,
// and a thread more than there are processors holds up the others whenever it is put to sleep.
// At least one even on a single processor: the colours are worked out off the window's thread,
// which shares the processor with it and so answers its window between slices.
int workersfor(int asked) {
    // A negative number asks for the automatic choice, 7 workers on 8 processors; zero or more is
    // taken as given.
    if (asked >= 0) return asked;
    return std::max(1, QThread::idealThreadCount() - 1);
}

// The workers yield the processor to the window's thread: it paints and answers its window, and
// at the same priority it waited behind its own workers for a processor under load. They hold
// no lock of the toolkit, and the engine's own locks only for a few pushes or pops.
void lowerworker() {
    // getpriority may return -1 as a valid priority, so only errno, cleared beforehand, tells a
    // failure from a result.
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    // Linux takes a thread id here, so only the calling thread is lowered. A nice value of 0
    // becomes 5, and 19 is the highest there is.
    if (errno == 0) setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), std::min(now + 5, 19));
}

// In the order of the input fields: iterations, Julia re and im, from re and im, to re and im,
// power. The same indexes are used in storefractalinputs, resetfractal and showfractalinputs.
const char* const designinputs[8] = {"64", "-0.7823", "0.1434", "-2", "-2", "2", "2", "2"};
} // namespace

const controls::settingsfamily mandelform::settings{"m."};

mandelform::mandelform(int workers) : engine(workersfor(workers), lowerworker) {
    setObjectName("mandelform");
    closewindow = [this] { hidefractal(false); };
    // A request to close hides the window and answers false, so the form, its history and a
    // running drawing stay in existence.
    queryunload = [this] {
        hidefractal(false);
        return false;
    };
    makeplacebars();
    zoommenu = [] { return controls::showpopup("tmp"); };

    W = mandelpx(7335);
    // The engine must work at the same size as the square picture box made below.
    engine.W = W;
    buttonframe = new platform::Frame(this);
    buttonframe->setGeometry(34, W, W, mandelpx(3105));

    thefield = new platform::PictureBox(this, W, W);
    thefield->move(34, 0);
    thefield->surface.backcolor = fieldback;
    thefield->surface.fill(fieldback);
    thefield->surface.fontname = "Arial";
    thefield->surface.fontsize = 8.25;
    services::pointercross(thefield);
    // floor rather than a cast, so that a position just left of or above the field, such as -0.5,
    // becomes -1 and not 0.
    thefield->mousedown = [this](int, int, double x, double y) { fielddown(int(std::floor(x)), int(std::floor(y))); };
    thefield->mousemove = [this](int b, int, double x, double y) {
        fieldmove(b, int(std::floor(x)), int(std::floor(y)));
    };
    selbox = new platform::PictureBox(thefield, 0, 0);
    // The selection box lies on top of the field; letting the mouse through keeps the field
    // receiving the moves of a drag across it.
    selbox->setAttribute(Qt::WA_TransparentForMouseEvents);
    platform::hidecontrol(selbox);
    timbox = new platform::PictureBox(thefield, 0, 0);
    timbox->setAttribute(Qt::WA_TransparentForMouseEvents);
    timbox->surface.fontname = "Arial";
    timbox->surface.fontsize = 8.25;
    timbox->hide();
    xplnbox = new platform::PictureBox(this, mandelpx(3000), mandelpx(300));
    xplnbox->move(mandelpx(360), mandelpx(4200));
    xplnbox->surface.fontname = "Arial";
    xplnbox->surface.fontsize = 9.75;
    xplnbox->hide();

    QFont inputfont("Arial");
    inputfont.setPointSizeF(12);
    for (int i = 0; i < 8; ++i) {
        auto* b = new QLineEdit(buttonframe);
        b->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        b->setFont(inputfont);
        // The filter notes which field has the focus and catches Enter, Escape and Alt+F4 before
        // the field handles them.
        b->installEventFilter(this);
        inputs[static_cast<std::size_t>(i)] = b;
    }
    // The labels count from 1, while the inputs count from 0.
    for (int i = 1; i <= 8; ++i) {
        auto* l = new QLabel(buttonframe);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setFont(inputfont);
        l->setAttribute(Qt::WA_TranslucentBackground);
        justalabel[static_cast<std::size_t>(i)] = l;
    }
    justalabel[8]->setText("Julia: re:");
    justalabel[3]->setText("im:");
    justalabel[5]->setText("im:");
    justalabel[6]->setText("im:");
    justalabel[1]->setText("from re:");
    justalabel[2]->setText("to re:");

    for (int i = 0; i < 13; ++i) {
        auto* c = new platform::PictureBox(buttonframe, mandelpx(1140), mandelpx(400));
        // The first three characters of a tag are kept for good; activation appends the caption to
        // them. Buttons 0 to 9 are the toggles, 10 to 12 the commands.
        c->tag = i <= 9 ? "030" : "000";
        c->mousedown = [c](int, int, double, double) { controls::buttondown(c); };
        c->mouseup = [this, c](int, int, double, double) {
            controls::buttonup(c);
            refocus();
        };
        c->click = [this, i] { choiceclick(i); };
        choice[static_cast<std::size_t>(i)] = c;
    }
    DrawingLight = new platform::Shape(choice[12]);
    DrawingLight->round = true;
    DrawingLight->resize(mandelpx(195), mandelpx(195));
    DrawingLight->setfillcolor(lightgreen);
    DrawingLight->bordercolor = 0;
    // The light covers part of button 12, so clicks on it have to reach the button beneath.
    DrawingLight->setAttribute(Qt::WA_TransparentForMouseEvents);

    copybut = new platform::PictureBox(buttonframe, mandelpx(975), mandelpx(540));
    copybut->move(mandelpx(6240), mandelpx(1240));
    copybut->tag = "920";
    copybut->mousedown = [this](int, int, double, double) { controls::buttondown(copybut); };
    copybut->mouseup = [this](int, int, double, double) {
        controls::buttonup(copybut);
        refocus();
    };
    copybut->click = [this] { copypicture(); };
    xpln = new platform::PictureBox(buttonframe, mandelpx(540), mandelpx(540));
    xpln->tag = "030/?";
    xpln->mousedown = [this](int, int, double, double) { controls::buttondown(xpln); };
    xpln->mouseup = [this](int, int, double, double) {
        controls::buttonup(xpln);
        refocus();
    };
    xpln->click = [this] { explainclick(); };
    kb = new platform::PictureBox(buttonframe, mandelpx(540), mandelpx(540));
    kb->tag = "22";
    kb->mousedown = [this](int, int, double, double) { controls::setbuttonicon(kb, true, 0); };
    kb->mouseup = [this](int, int, double, double) {
        controls::setbuttonicon(kb, false, 0);
        refocus();
    };
    kb->click = [this] { keyboardrequest(); };

    for (auto* bar : plaats) {
        bar->mousedown = [this](int, int, double, double) { controls::drawplacebuttons(plaats, true); };
        bar->mouseup = [this](int, int, double, double) { controls::drawplacebuttons(plaats, false); };
        bar->click = [this] { stamp(); };
    }
    // Key code 115 is F4. These two handlers give the window the keys that keyhandled gives the
    // input fields. Setting the code to 0 marks the key as used.
    keydown = [this](int& code, int shift) {
        if (code == 115 && (shift & platform::altmask)) {
            code = 0;
            hidefractal(false);
        }
    };
    keypress = [this](int& key) {
        if (key == 13) {
            key = 0;
            choiceclick(12);
        } else if (key == 27) {
            key = 0;
            hidefractal(false);
        }
    };

    DrawTimer = new platform::Timer(this);
    DrawTimer->setinterval(1);
    DrawTimer->tick = [this] { fractaltimer(); };

    // The buttons get their final sizes here, before they are painted for the first time.
    layout();
    for (auto* c : choice) controls::paintbutton(c, nullptr, false, true, false, true);
    for (int i = 0; i < 8; ++i)
        designtexts[static_cast<std::size_t>(i)] = services::numtotext(services::readnumber(designinputs[i]));
    // The design values and the default scheme go onto the controls first, so they remain wherever
    // loadsettings finds nothing stored.
    setinputtexts(designtexts);
    applyscheme(-1, defaultfractalscheme);
    loadsettings();
    controls::paintbutton(xpln, nullptr, false, true, false, true);
    controls::setbuttonicon(kb, false, 0);
    // The history must be set up before requestdrawing, which calls recordhistory.
    engine.fractalhistory.assign(1, fractalsettings{});
    engine.historyindex = -1;
    requestdrawing();
}

void mandelform::layout() {
    const double tx = services::measures.twipsx;
    // The window is as high as the square field and the button frame together, 489 + 207 = 696
    // pixels at 15 twips a pixel. The 68 extra pixels of width leave 34 on either side of the
    // field.
    const int inside = W + buttonframe->height();
    controls::loadtoolwindow(this, (W + 68) * tx, inside * services::measures.twipsy,
                             [this] { controls::colorform(this); });
    // The inputs in four rows above the buttons, captions right-aligned beside them.
    const int rowh = 24, top = 6, step = 26;
    // Each entry ties a label to its input and row, because the two are numbered differently:
    // label 4 belongs to input 0.
    struct place {
        int label, input, row, labelx, labelw, inputx, inputw;
    } places[8] = {
        {4, 0, 0, 0, 250, 252, 60},   {8, 1, 1, 0, 150, 152, 110},  {3, 2, 1, 264, 46, 312, 100},
        {1, 3, 2, 0, 150, 152, 110},  {5, 4, 2, 264, 46, 312, 100}, {2, 5, 3, 0, 150, 152, 110},
        {6, 6, 3, 264, 46, 312, 100}, {7, 7, 0, 312, 90, 404, 80},
    };
    for (const place& p : places) {
        justalabel[static_cast<std::size_t>(p.label)]->setGeometry(p.labelx, top + p.row * step, p.labelw, rowh);
        inputs[static_cast<std::size_t>(p.input)]->setGeometry(p.inputx, top + p.row * step, p.inputw, rowh);
    }
    // The thirteen buttons in five columns under the inputs (measures in twips).
    const double t0 = 1680, margin = 120;
    const double H = buttonframe->height() * tx - t0 - margin;
    // Three small buttons with two gaps fill the same height as two large ones with one gap, so
    // all columns end level. At 15 twips a pixel H is 1305, gap about 41, small about 408 and
    // large about 632.
    const double gap = H / 32, small = (H - 2 * gap) / 3, large = (H - gap) / 2;
    const double columns[5] = {120, 1320, 2520, 3720, 4920};
    struct spot {
        int column;
        double top;
        bool big;
    } spots[13] = {
        {0, t0, true},
        {0, t0 + large + gap, true},
        {1, t0, false},
        {1, t0 + small + gap, false},
        {1, t0 + 2 * (small + gap), false},
        {2, t0, true},
        {2, t0 + large + gap, true},
        {3, t0, false},
        {3, t0 + small + gap, false},
        {3, t0 + 2 * (small + gap), false},
        {4, t0, false},
        {4, t0 + small + gap, false},
        {4, t0 + 2 * (small + gap), false},
    };
    for (int i = 0; i < 13; ++i) {
        const spot& s = spots[i];
        choice[static_cast<std::size_t>(i)]->place(mandelpx(columns[s.column]), mandelpx(s.top), mandelpx(1140),
                                                   mandelpx(s.big ? large : small));
    }
    // Places the light in the lower right corner with a margin of a fifth of its size: 13 pixels
    // wide, it starts 15.6 pixels before the edge.
    DrawingLight->move(int(choice[12]->width() - 1.2 * DrawingLight->width()),
                       int(choice[12]->height() - 1.2 * DrawingLight->height()));
    const int bottom1 = choice[1]->y() + choice[1]->height();
    // The keyboard button ends level with the second large button, and the explanation button sits
    // one gap above it.
    kb->move(mandelpx(6660), bottom1 - kb->height());
    xpln->move(mandelpx(6660), kb->y() - xpln->height() - mandelpx(gap));
}

void mandelform::showEvent(QShowEvent* event) {
    toolwindow::showEvent(event);
    activation();
}

void mandelform::activation() {
    // Runs once for each time the window appears: fractalshown blocks repeats until hideEvent
    // clears it.
    if (!isVisible() || frac.fractalshown) return;
    frac.fractalshown = true;
    for (int i = 0; i < 13; ++i) {
        platform::PictureBox* c = choice[static_cast<std::size_t>(i)];
        // The captions are fetched again at each appearance. Cutting the tag to three characters
        // first keeps an earlier caption from staying in front of the new one.
        std::string tag = c->tag.substr(0, 3) + services::langtext(441 + i);
        controls::paintbutton(c, &tag, std::nullopt, c->isEnabled(), false, true);
    }
    // Clearing the menu first keeps its entry from being added twice.
    controls::popupadd("tmp", "", "");
    controls::popupadd("tmp", services::langtext(34));
    startfade();
    caption = services::titletext();
    if (!services::config.schoolname.empty()) caption += " - " + services::config.schoolname;
    caption += " - " + services::langtext(455);
    // Keeps the ending of the label, " re:" out of "from re:", for the "to" label, and falls back
    // to the same ending if the label is empty.
    const std::string re = justalabel[1]->text().right(4).toStdString();
    justalabel[1]->setText(QString::fromStdString(services::langtext(456) + " re:"));
    justalabel[2]->setText(QString::fromStdString(services::langtext(457) + (re.empty() ? " re:" : re)));
    justalabel[4]->setText(QString::fromStdString(services::langtext(458) + ":"));
    justalabel[7]->setText(QString::fromStdString(services::langtext(467) + ":"));
    for (auto* bar : plaats) controls::settooltip(bar, services::langtext(370));
    controls::settooltip(kb, services::langtext(196));
    controls::settooltip(xpln, services::langtext(454));
    std::string tag = copybut->tag.substr(0, 3) + services::langtext(10);
    controls::paintbutton(copybut, &tag, std::nullopt, true, false, true);
    // Makes the next keyboard request show the keyboard rather than toggle it.
    frac.kbfirst = true;
    controls::dresswindow(this, false, true);
}

std::array<std::string, 8> mandelform::inputtexts() const {
    std::array<std::string, 8> t;
    for (std::size_t i = 0; i < 8; ++i) t[i] = inputs[i]->text().toStdString();
    return t;
}

void mandelform::setinputtexts(const std::array<std::string, 8>& texts) {
    for (std::size_t i = 0; i < 8; ++i) inputs[i]->setText(QString::fromStdString(texts[i]));
}

// Formulas typed in the fields are replaced by their bounded values, so the user sees the numbers
// that are going to be drawn.
void mandelform::readfractalinputs() {
    std::array<std::string, 8> t = inputtexts();
    calculators::readfractalinputs(t);
    setinputtexts(t);
}

// Expects texts already put in order by readfractalinputs, since readnumber is applied to them
// directly and only the iteration count is bounded here.
void mandelform::storefractalinputs() {
    fractalsettings& s = engine.settings;
    const std::array<std::string, 8> t = inputtexts();
    auto v = [&](int i) { return services::readnumber(t[static_cast<std::size_t>(i)]); };
    s.scheme = schemefrombuttons();
    // Clamped before the cast, because converting a double that does not fit an int is undefined.
    s.iter = static_cast<int>(std::clamp(v(0), 1.0, 999.0));
    s.juliare = v(1);
    s.juliaim = v(2);
    s.fromx = v(3);
    s.fromy = v(4);
    s.tox = v(5);
    s.toy = v(6);
    s.power = v(7);
    // Puts the corners in ascending order: from 1 to -2 becomes from -2 to 1. The four range
    // fields are then shown again, as they may have changed places.
    if (s.fromx > s.tox) std::swap(s.fromx, s.tox);
    if (s.fromy > s.toy) std::swap(s.fromy, s.toy);
    showfractalinputs("3456");
}

// Each digit names a field by its index, and "8" stands for the scheme on the toggles; "3456"
// therefore refreshes the range only. Other characters are skipped.
void mandelform::showfractalinputs(const std::string& digits) {
    const fractalsettings& s = engine.settings;
    const double values[8] = {double(s.iter), s.juliare, s.juliaim, s.fromx, s.fromy, s.tox, s.toy, s.power};
    for (char d : digits) {
        if (d >= '0' && d <= '7') {
            QLineEdit* b = inputs[static_cast<std::size_t>(d - '0')];
            b->setText(QString::fromStdString(services::numtotext(values[d - '0'])));
            b->setCursorPosition(0); // a long number shows its start
        }
        if (d == '8') applyscheme(-1, s.scheme);
    }
}

// Reads the toggles as ten flags, the reverse of what applyscheme does.
std::string mandelform::schemefrombuttons() const {
    std::string s(10, '0');
    for (std::size_t i = 0; i < 10; ++i)
        if (controls::buttonstate(choice[i])) s[i] = '1';
    return s;
}

// An empty scheme means taking the state of the buttons and correcting it for the one clicked. A
// given scheme is applied as it stands, without using clicked, and an invalid one changes nothing.
void mandelform::applyscheme(int clicked, std::string scheme) {
    if (scheme.empty()) scheme = normalizescheme(clicked, schemefrombuttons());
    if (!validscheme(scheme)) return;
    for (std::size_t i = 0; i < 10; ++i) {
        const bool on = scheme[i] == '1';
        // Only buttons whose state differs are repainted.
        if (controls::buttonstate(choice[i]) != on) controls::paintbutton(choice[i], nullptr, on, true, false, true);
    }
    // The Julia parameter can be edited only while the Mandelbrot flag is off.
    inputs[1]->setEnabled(scheme[0] == '0');
    inputs[2]->setEnabled(scheme[0] == '0');
}

// A toggle is flipped first and the whole set corrected afterwards, so switching off an active
// Mandelbrot toggle brings it straight back on.
void mandelform::choiceclick(int i) {
    platform::PictureBox* c = choice[static_cast<std::size_t>(i)];
    controls::togglebutton(c);
    if (i <= 9) {
        applyscheme(i, "");
        return;
    }
    // The command buttons do not hold a state, so the flip above is undone.
    controls::paintbutton(c, nullptr, false, true, false, true);
    if (i == 10) {
        resetfractal();
        requestdrawing();
    } else if (i == 11) {
        // With the index at 2, this steps to 1, restores that entry and steps on to 0 before
        // requestdrawing records the restored settings again. At 0 or below there is no earlier
        // entry, which is answered with a beep.
        if (engine.historyindex > 0) {
            --engine.historyindex;
            engine.restorehistory();
            --engine.historyindex;
            showfractalinputs("012345678");
            requestdrawing();
        } else {
            beep();
        }
    } else {
        requestdrawing();
    }
}

// The order matters: the texts are bounded before they are stored, and the settings are stored
// before the history sees them.
void mandelform::requestdrawing() {
    readfractalinputs();
    storefractalinputs();
    // A refusal leaves the settings stored but starts no drawing.
    if (!engine.recordhistory()) {
        beep();
        return;
    }
    startdrawing();
}

// Changes settings and controls without drawing; the caller requests the drawing.
void mandelform::resetfractal() {
    fractalsettings& s = engine.settings;
    auto v = [&](int i) { return services::readnumber(designtexts[static_cast<std::size_t>(i)]); };
    s.scheme = defaultfractalscheme;
    s.iter = static_cast<int>(v(0));
    s.juliare = v(1);
    s.juliaim = v(2);
    s.fromx = v(3);
    s.fromy = v(4);
    s.tox = v(5);
    s.toy = v(6);
    s.power = v(7);
    // The controls must follow, toggles included, or the next requestdrawing would read the old
    // values back from them.
    showfractalinputs("012345678");
}

void mandelform::beep() {
    ++frac.beeps;
    QApplication::beep();
}

// Returns the focus to the input field that last had it, so typing can go on after a button press.
// Until a field has been focused there is no target and nothing happens.
void mandelform::refocus() {
    if (focustarget) services::safefocus(focustarget);
}

void mandelform::copypicture() {
    board::setclipboardpicture(thefield->surface);
    refocus();
}

// The first request after the window appears shows the keyboard, as does any request while it is
// not running; later ones toggle it.
void mandelform::keyboardrequest() {
    if (!services::kbalive() || frac.kbfirst) {
        frac.kbfirst = false;
        services::kbshow(std::string("Arial"), 0, fractalpad, true);
    } else {
        services::kbsend(services::kbtoggle);
    }
}

// Returns true for a key it has used, which eventFilter passes on to keep that key from the field.
bool mandelform::keyhandled(int key, Qt::KeyboardModifiers modifiers) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        choiceclick(12);
        return true;
    }
    if (key == Qt::Key_Escape) {
        hidefractal(false);
        return true;
    }
    if (key == Qt::Key_F4 && (modifiers & Qt::AltModifier)) {
        hidefractal(false);
        return true;
    }
    return false;
}

bool mandelform::eventFilter(QObject* watched, QEvent* event) {
    auto* b = qobject_cast<QLineEdit*>(watched);
    if (!b || std::find(inputs.begin(), inputs.end(), b) == inputs.end())
        return toolwindow::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        // Only noted; the event still goes on to the field, which needs it to show its cursor.
        focustarget = b;
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_A && key->modifiers() == Qt::ControlModifier) {
            b->selectAll();
            return true;
        }
        return keyhandled(key->key(), key->modifiers());
    }
    // False lets the field handle the event itself.
    return false;
}

// An empty "fromx" is taken to mean that nothing was stored, and the design values stay.
void mandelform::loadsettings() {
    if (settings.text("fromx").empty()) return;
    fractalsettings& s = engine.settings;
    auto num = [](const std::string& name) { return services::readnumber(settings.text(name)); };
    s.fromx = num("fromx");
    s.tox = num("tox");
    s.fromy = num("fromy");
    s.toy = num("toy");
    // Keeps the cast to int within range; the real bounds of 1 to 999 come from readfractalinputs
    // below, so a stored 5000 shows as 999.
    s.iter = static_cast<int>(std::clamp(num("iter"), -1e9, 1e9));
    s.juliare = num("juliare");
    s.juliaim = num("juliaim");
    s.power = num("power");
    s.scheme = settings.text("scheme");
    // An invalid stored scheme leaves the toggles as they were, and the next storefractalinputs
    // replaces it with their state.
    if (validscheme(s.scheme)) applyscheme(-1, s.scheme);
    showfractalinputs("01234567");
    readfractalinputs();
}

// Writes engine.settings and not the field texts, so numbers typed without a drawing request are
// not kept. The names must match those in loadsettings.
void mandelform::savesettings() {
    const fractalsettings& s = engine.settings;
    settings.put("fromx", services::numtotext(s.fromx));
    settings.put("tox", services::numtotext(s.tox));
    settings.put("fromy", services::numtotext(s.fromy));
    settings.put("toy", services::numtotext(s.toy));
    settings.put("iter", services::numtotext(s.iter));
    settings.put("juliare", services::numtotext(s.juliare));
    settings.put("juliaim", services::numtotext(s.juliaim));
    settings.put("power", services::numtotext(s.power));
    settings.put("scheme", s.scheme);
}

void mandelform::hidefractal(bool stayhidden) {
    setalpha(0);
    transtimer->setenabled(false);
    // Decided before hiding, so the choice is ready when the show loop continues. With stayhidden
    // neither window follows and the loop ends.
    frac.next = stayhidden ? fractalhandover::none : fractalhandover::calculator;
    hide();
}

// However the window goes, the keyboard hides, the settings of the last drawing are written
// and the zoom menu is cleared; a drawing in progress goes on to its end.
void mandelform::hideEvent(QHideEvent* event) {
    // Lets activation run again at the next appearance.
    frac.fractalshown = false;
    services::kbsend(services::kbhide);
    savesettings();
    controls::popupadd("tmp", "", "");
    toolwindow::hideEvent(event);
}

// Starts with the calculator and then alternates for as long as a closing window names a
// successor. Each window is shown from this loop and not from the other window, so repeated
// changes do not pile up calls.
void showcalculatorandfractals() {
    frac.next = fractalhandover::none;
    complexslot.showinturns([](complexwindow& w) { return w.paintnextpart(); });
    while (frac.next != fractalhandover::none) {
        // The choice is copied and cleared before the next window is shown, so a window that goes
        // without naming a successor ends the loop instead of repeating the old choice.
        const fractalhandover next = frac.next;
        frac.next = fractalhandover::none;
        if (next == fractalhandover::fractal) {
            // The busy sign is needed only while the form is not yet loaded, as building it
            // creates all its controls and requests a first drawing.
            if (!mandelslot.loaded()) controls::showbusy(true);
            mandelslot.show();
        } else {
            complexslot.show();
        }
    }
}

} // namespace calculators
