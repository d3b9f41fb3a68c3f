// The print dialog: its dressing, the page range it returns for each choice, and a picture
// printed to a PDF file, read back with pdftoppm.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPrintDialog>
#include <QProcess>
#include <QRadioButton>
#include <QSpinBox>
#include <QThread>
#include <QTimer>

#include "services/globals.h"
#include "services/helpers.h"
#include "services/hooks.h"
#include "services/lifecycle.h"
#include "services/printdialog.h"
#include "support/tempfolder.h"
#include "support/fakesystem.h"
#include "support/freshstate.h"

using namespace services;

namespace {

// What the dialog looked like when it showed.
struct seen {
    bool shown = false;
    QString title;
    double opacity = 0;
    bool toolwindow = false, helpbutton = true;
    QPoint place;
    QSize size;
    bool rangeenabled = false, rangechosen = false;
    int from = 0, to = 0, lowest = 0, highest = 0;
    int children = 0, hooked = 0;
    bool dialoghooked = true;
    bool selectionoffered = true, currentpageoffered = true;
    bool selectionfound = false;
};

// Answers the next dialog: notes what it shows, lets `choose` act on it, then accepts it
// (or rejects it when choose returns false).
void answer(seen& s, std::function<bool(QPrintDialog&)> choose) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, &s, choose] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        s.shown = true;
        s.title = dialog->windowTitle();
        s.opacity = dialog->windowOpacity();
        s.toolwindow = dialog->windowType() == Qt::Tool;
        s.helpbutton = dialog->windowFlags().testFlag(Qt::WindowContextHelpButtonHint);
        s.place = dialog->frameGeometry().topLeft();
        s.size = dialog->frameGeometry().size();
        for (QWidget* child : dialog->findChildren<QWidget*>()) {
            ++s.children;
            s.hooked += hookwindow(child, hookquery) == kindcontrol;
        }
        s.dialoghooked = hookwindow(dialog, hookquery) != 0;
        auto* range = dialog->findChild<QRadioButton*>("printRange");
        auto* from = dialog->findChild<QSpinBox*>("from");
        auto* to = dialog->findChild<QSpinBox*>("to");
        auto* group = dialog->findChild<QWidget*>("gbPrintRange");
        // No selection and no "current page" choice: the callers print a whole board or pages.
        auto* selection = dialog->findChild<QRadioButton*>("printSelection");
        auto* current = dialog->findChild<QRadioButton*>("printCurrentPage");
        s.selectionfound = selection && current;
        s.selectionoffered = selection && !selection->isHidden();
        s.currentpageoffered = current && !current->isHidden();
        if (group && range && from && to) {
            s.rangeenabled = !group->isHidden() && range->isEnabled();
            s.rangechosen = range->isChecked();
            s.from = from->value();
            s.to = to->value();
            s.lowest = from->minimum();
            s.highest = to->maximum();
        }
        if (const char* screens = std::getenv("VIMRANO_SCREENS")) {
            QDir().mkpath(screens);
            dialog->grab().save(QString(screens) + "/printdialog.png");
        }
        if (choose(*dialog))
            dialog->accept();
        else
            dialog->reject();
    });
    poll->start(10);
}

struct printfixture : ::testing::Test {
    fakesystem sys; // printers print to sys.printtofile when it is set
    void SetUp() override {
        freshstate();
        measures.screenpixelsx = 1024;
        measures.screenpixelsy = 768;
    }
    void TearDown() override {
        hookwindow(nullptr, hookrestore);
        freshstate();
    }
};

} // namespace

// The warm-up loads the print support plugin and CUPS into the program on a worker, while a
// print server that takes the connection and never answers waits: nothing asks it anything, so
// the warm-up ends all the same and the server saw no connection; the system's file type
// database is read there too. A print that comes before its end waits for it in a loop of the
// window's thread and then finds the support loaded. First in this program: the warm-up runs
// once a process, and the prints below would start it.
TEST(printsupportwarm, loadsthelibrarieswithoutaskingtheprintserver) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 8), 0);
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const char* before = std::getenv("CUPS_SERVER");
    const std::string kept = before ? before : "";
    const std::string silent = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    ::setenv("CUPS_SERVER", silent.c_str(), 1);
    // The system's file type database is mapped in once read: not yet here.
    auto mapped = [](const std::string& what) {
        std::ifstream maps("/proc/self/maps");
        std::stringstream text;
        text << maps.rdbuf();
        return text.str().find(what) != std::string::npos;
    };
    const bool typesbefore = mapped("/mime/mime.cache");
    warmprintsupport();
    warmprintsupport(); // a second call starts nothing more
    awaitprintsupport();
    const bool ended = printsupportwarm();
    pollfd waiting{server, POLLIN, 0};
    const int connections = ::poll(&waiting, 1, 0);
    ::close(server);
    if (before) ::setenv("CUPS_SERVER", kept.c_str(), 1);
    else ::unsetenv("CUPS_SERVER");
    ASSERT_TRUE(ended) << "the wait for the warm-up ended before it did";
    EXPECT_EQ(connections, 0) << "the warm-up connected to the print server";
    EXPECT_TRUE(mapped("/printsupport/libcupsprintersupport.so"));
    EXPECT_TRUE(mapped("/libcups.so.2"));
    // The file type database the dialog's file name box needs was read by the warm-up.
    EXPECT_FALSE(typesbefore) << "the type database was read before the warm-up: the check below proves nothing";
    EXPECT_TRUE(mapped("/mime/mime.cache"));
}

TEST_F(printfixture, thedialogisdressedandreturnsthechosenpages) {
    auto keep = [](QPrintDialog&) { return true; };
    auto all = [](QPrintDialog& d) {
        d.findChild<QRadioButton*>("printAll")->setChecked(true);
        return true;
    };
    auto typed = [](QPrintDialog& d) {
        d.findChild<QRadioButton*>("printRange")->setChecked(true);
        d.findChild<QSpinBox*>("from")->setValue(3);
        d.findChild<QSpinBox*>("to")->setValue(7);
        return true;
    };
    auto cancel = [](QPrintDialog&) { return false; };
    const struct {
        const char* name;
        std::string school;
        int minpage, maxpage, curpage;
        std::function<bool(QPrintDialog&)> choose;
        bool printer;
        int from, to;
    } cases[] = {
        {"the board: no page numbers", "", -1, 0, 0, keep, true, 0, 0},
        {"a book, the current page kept", "Hill School", 1, 12, 5, keep, true, 5, 5},
        {"a book, all pages", "", 1, 12, 5, all, true, 1, 12},
        {"a book, pages typed", "", 1, 12, 5, typed, true, 3, 7},
        {"cancelled", "", 1, 12, 5, cancel, false, 0, 0},
        {"the board, cancelled", "", -1, 0, 0, cancel, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        config.schoolname = c.school;
        seen s;
        answer(s, c.choose);
        const printjob job = printdialog(nullptr, c.minpage, c.maxpage, c.curpage);
        ASSERT_TRUE(s.shown);
        EXPECT_EQ(job.printer != nullptr, c.printer);
        EXPECT_EQ(job.frompage, c.from);
        EXPECT_EQ(job.topage, c.to);

        const std::string title = titletext() + (c.school.empty() ? "" : " - " + c.school);
        EXPECT_EQ(s.title.toStdString(), title);
        EXPECT_NEAR(s.opacity, 240.0 / 255.0, 0.01);
        EXPECT_TRUE(s.toolwindow);
        EXPECT_FALSE(s.helpbutton);
        // Centred on the screen, a half pixel to the even neighbour.
        EXPECT_EQ(s.place.x(), roundhalfeven((1024 - s.size.width()) / 2.0));
        EXPECT_EQ(s.place.y(), roundhalfeven((768 - s.size.height()) / 2.0));
        // Every control was subclassed for touch, as a control (install, kind 2).
        EXPECT_GT(s.children, 10);
        EXPECT_EQ(s.hooked, s.children);
        EXPECT_FALSE(s.dialoghooked);
        EXPECT_TRUE(s.selectionfound);
        EXPECT_FALSE(s.selectionoffered);
        EXPECT_FALSE(s.currentpageoffered);
        if (c.minpage == -1) {
            EXPECT_FALSE(s.rangeenabled);
        } else {
            EXPECT_TRUE(s.rangeenabled);
            EXPECT_EQ(s.lowest, c.minpage);
            EXPECT_EQ(s.highest, c.maxpage);
            if (c.choose.target<decltype(keep)>()) {
                EXPECT_TRUE(s.rangechosen);
                EXPECT_EQ(s.from, c.curpage);
                EXPECT_EQ(s.to, c.curpage);
            }
        }
    }
}

TEST_F(printfixture, apictureprintedtopdfisonthepage) {
    tempfolder folder;
    sys.printtofile = folder.str() + "/board.pdf";
    seen s;
    answer(s, [](QPrintDialog&) { return true; });
    printjob job = printdialog(nullptr, -1, 0, 0);
    ASSERT_TRUE(job.printer);

    // The test picture: red left half, blue right half, drawn 4 x 2 inches, one inch into
    // the printable area.
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 0));
    QPainter(&picture).fillRect(100, 0, 100, 100, QColor(0, 0, 255));
    QPrinter& printer = *job.printer;
    const int dpi = printer.resolution();
    {
        QPainter painter(&printer);
        painter.drawImage(QRect(dpi, dpi, 4 * dpi, 2 * dpi), picture);
    }
    ASSERT_TRUE(std::filesystem::exists(sys.printtofile));

    const int renderdpi = 50;
    QProcess render;
    render.start("pdftoppm", {"-r", QString::number(renderdpi), "-png", "-singlefile",
                              QString::fromStdString(sys.printtofile), QString::fromStdString(folder.str() + "/page")});
    ASSERT_TRUE(render.waitForFinished(30000));
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    QImage page(QString::fromStdString(folder.str() + "/page.png"));
    ASSERT_FALSE(page.isNull());
    if (const char* screens = std::getenv("VIMRANO_SCREENS")) {
        QDir().mkpath(screens);
        page.save(QString(screens) + "/printed-page.png");
    }

    // Where the picture must lie on the rendered page.
    const QRectF printable = printer.pageRect(QPrinter::Inch);
    const QRectF paper = printer.paperRect(QPrinter::Inch);
    EXPECT_NEAR(page.width(), paper.width() * renderdpi, 2);
    const double left = (printable.left() - paper.left() + 1) * renderdpi;
    const double top = (printable.top() - paper.top() + 1) * renderdpi;
    auto near = [](QColor got, QColor want) {
        return std::abs(got.red() - want.red()) < 40 && std::abs(got.green() - want.green()) < 40 &&
               std::abs(got.blue() - want.blue()) < 40;
    };
    // Every pixel of each half, away from its edges, has the half's colour; the paper
    // around the picture is white.
    int wrong = 0;
    for (int y = int(top) + 3; y < int(top + 2 * renderdpi) - 3; ++y) {
        for (int x = int(left) + 3; x < int(left + 2 * renderdpi) - 3; ++x)
            wrong += !near(page.pixelColor(x, y), Qt::red);
        for (int x = int(left + 2 * renderdpi) + 3; x < int(left + 4 * renderdpi) - 3; ++x)
            wrong += !near(page.pixelColor(x, y), Qt::blue);
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(near(page.pixelColor(int(left) - 10, int(top) + renderdpi), Qt::white));
    EXPECT_TRUE(near(page.pixelColor(int(left + 4 * renderdpi) + 10, int(top) + renderdpi), Qt::white));
    EXPECT_TRUE(near(page.pixelColor(int(left) + renderdpi, int(top) - 10), Qt::white));
    EXPECT_TRUE(near(page.pixelColor(int(left) + renderdpi, int(top + 2 * renderdpi) + 10), Qt::white));
}

namespace {

// A PDF of three pages as the printer's engine writes it, each page a picture of noise.
std::string enginepdf(const std::string& folder) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(folder + "/made.pdf"));
    QImage picture(300, 200, QImage::Format_RGB32);
    std::uint32_t seed = 87;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, 0xFF000000u | ((seed = seed * 1103515245u + 12345u) >> 8));
    {
        QPainter painter(&printer);
        for (int page = 0; page < 3; ++page) {
            if (page > 0) printer.newPage();
            painter.drawImage(QRect(100, 100, 3000, 2000), picture);
            painter.drawText(200, 2400, QString("page %1").arg(page + 1));
        }
    }
    std::ifstream in(folder + "/made.pdf", std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

} // namespace

// What the read-back of a print finds whole: a PDF as the engine wrote it, and nothing that a
// write cut short, lost on the way or left a tail to. Each row changes the engine's file as a
// failing disk would and asks the check about the result.
TEST(pdfwhole, onlythefileastheenginewroteitiswhole) {
    tempfolder folder;
    const std::string pdf = enginepdf(folder.str());
    ASSERT_GT(pdf.size(), 20000u);
    const std::size_t table = pdf.rfind("\nxref\n") + 1;
    ASSERT_NE(table, std::string::npos + 1);
    const std::size_t block = 4096;
    struct row {
        const char* what;
        std::string bytes;
        bool whole;
    };
    const row rows[] = {
        {"as written", pdf, true},
        {"without its last line end", pdf.substr(0, pdf.size() - 1), true},
        {"cut at a block's end, as a full disk leaves it", pdf.substr(0, (pdf.size() / 2 / block) * block), false},
        {"cut inside its trailer", pdf.substr(0, pdf.size() - 20), false},
        {"cut inside its table", pdf.substr(0, table + 60), false},
        {"cut before its table", pdf.substr(0, table), false},
        {"one block lost in the middle", pdf.substr(0, block * 2) + pdf.substr(block * 3), false},
        {"the last bytes before the table lost", pdf.substr(0, table - 30) + pdf.substr(table), false},
        {"a tail after its end", pdf + "garbage\n", false},
        {"a table that claims more entries than it holds",
         pdf.substr(0, table) + "xref\n0 99999999\n" + pdf.substr(pdf.find('\n', table + 5) + 1), false},
        {"empty", "", false},
        {"only an end", "startxref\n9\n%%EOF\n", false},
    };
    for (const row& r : rows) {
        const std::string path = folder.str() + "/check.pdf";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << r.bytes;
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(pdfwhole(fd), r.whole) << r.what;
        ::close(fd);
    }
    // The outside word on the file found whole.
    QProcess info;
    info.start("pdfinfo", {QString::fromStdString(folder.str() + "/made.pdf")});
    ASSERT_TRUE(info.waitForFinished(30000));
    EXPECT_EQ(info.exitCode(), 0);
    EXPECT_TRUE(info.readAllStandardOutput().contains("Pages:           3"));
}
