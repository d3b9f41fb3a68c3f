/*
 * Builds a small window with a list of languages beside a label that asks for the language in each
 * of them, and turns the picked row into the program's language. The row number is the link
 * between the parts: it indexes both text tables, becomes langindex and is what settingoflanguage
 * translates for the store. Picking a row enables the OK button, whose click stores the choice and
 * hides the window. Escape, Alt+F4 and the window's close handler hide it with nothing stored.
 */
#include "mainwindow/getlang.h"

#include <algorithm>

#include <QKeyEvent>

#include "controls/buttons.h"
#include "mainwindow/startup.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/settings.h"

namespace mainwindow {

namespace {
// The order is fixed by langindex: moving an entry here changes which language a row selects. The
// custom entry stays last, so leaving it out shifts no other row.
const char* const listnames[10] = {"Nederlands",
                                   "English",
                                   "Deutsch",
                                   "François",
                                   "Español",
                                   "Hrvatski",
                                   "Italiano",
                                   "Português (Portugal)",
                                   "Português (Brasil)",
                                   "Language.txt"};
// Runs parallel to listnames: the same index must mean the same language in both.
const char* const labellines[10] = {"uw taal:",     "your language:",  "ihre Sprache:",  "votre langue:",
                                    "su lenguaje:", "vaš jezik:",      "la tua lingua:", "seu idioma",
                                    "sua língua",   "custom language:"};
} // namespace

// An index outside 0 to 9 gives an empty string, not null. Index 9 gives its name whether or not
// the custom file exists.
const char* languagelistname(int index) { return index >= 0 && index < 10 ? listnames[index] : ""; }

getlang::getlang() {
    name = "getlang";
    QFont f("Arial");
    f.setPixelSize(16); // Arial 12 points at 96 dots per inch
    setFont(f);
    justalabel = new platform::Label(this);
    justalabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    justalabel->setGeometry(4, 6, 133, 201);
    justalabel->setStyleSheet("color: black; background: transparent;");
    llist = new platform::ListBox(this);
    llist->setGeometry(140, 4, 149, 112);
    llist->setStyleSheet("background: white; color: black;");
    okbutton = new platform::PictureBox(this, 45, 112);
    okbutton->move(296, 4);
    okbutton->tag = "920Ok";
    okbutton->name = "okbutton";

    const bool custom = services::fileexists(services::folders.datafolder + "/language.txt", false);
    QString lines;
    for (int i = 0; i < (custom ? 10 : 9); ++i) {
        if (i) lines += "\n";
        lines += QString::fromUtf8(labellines[i]);
        llist->additem(listnames[i]);
    }
    justalabel->setText(lines);
    // The list is as tall as the label's lines with one more; the window fits around them.
    const int lineheight = QFontMetrics(font()).height();
    const int rows = custom ? 10 : 9;
    // Every language shows at once: the list is never shorter than its rows.
    llist->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    llist->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The larger of two heights wins, so neither the label nor the list is cut off. With 9 rows, a
    // line height of 18, a row height of 20 and a frame of 1, that is max(180, 182) = 182.
    const int listheight = std::max(lineheight * (rows + 1), llist->sizeHintForRow(0) * rows + 2 * llist->frameWidth());
    llist->resize(149, listheight);
    justalabel->resize(133, listheight);
    okbutton->resize(45, listheight);
    // The width is the button's left edge 296, its width 45 and a margin of 4.
    resize(345, 2 * 4 + listheight);

    caption = services::titletext();
    controls::colorform(this);
    dresswindow(this, false, true);
    controls::centerform(this);
    setalpha(240);
    std::string tag = okbutton->tag;
    controls::paintbutton(okbutton, &tag, std::nullopt, false, false, true);

    // Only a chosen row counts. The list gives itself a current row (not a selected one) when
    // it gets the focus; that row was never picked and must not enable OK.
    connect(llist, &QListWidget::itemSelectionChanged, [this] {
        if (chosenrow() >= 0) controls::enablebutton(okbutton, true);
    });
    okbutton->mousedown = [this](int, int, double, double) {
        if (chosenrow() >= 0) controls::buttondown(okbutton);
    };
    okbutton->mouseup = [this](int, int, double, double) {
        if (chosenrow() >= 0) controls::buttonup(okbutton);
    };
    okbutton->click = [this] { okclick(); };
    closewindow = [this] { cancel(); };
}

// Goes by the selection, not the list's current row, which focus alone can set.
int getlang::chosenrow() const {
    const QList<QListWidgetItem*> chosen = llist->selectedItems();
    return chosen.isEmpty() ? -1 : llist->row(chosen.front());
}

// Checks the row itself, because the click handler calls it without the test that the mouse
// handlers make.
void getlang::okclick() {
    const int row = chosenrow();
    if (row < 0 || row > 9) return; // nothing chosen yet: the button is still disabled
    services::config.langindex = row;
    services::putsetting("lang", settingoflanguage(row));
    hide();
}

void getlang::cancel() { hide(); }

// F4 without Alt goes on to the base class like other keys.
void getlang::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || (event->key() == Qt::Key_F4 && (event->modifiers() & Qt::AltModifier))) {
        cancel();
        return;
    }
    controls::toolwindow::keyPressEvent(event);
}

} // namespace mainwindow
