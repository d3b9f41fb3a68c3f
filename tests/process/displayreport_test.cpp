// The display look's report as it comes from its child: a refusal reads as a refusal whatever
// its words, and a report cut short (a child that died during it) never reads as a display
// reached, nor as any verdict.
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "process/childlook.h"
#include "process/displayreach.h"

using namespace process;

namespace {

// Reasons a server may give, up to the most a refusal carries (255 bytes), and far beyond.
std::vector<std::string> reasons() {
    std::string everybyte;
    for (int b = 0; b < 255; ++b) everybyte += char(b);
    std::string pairs;
    while (pairs.size() < 254) pairs += std::string("\0r", 2);
    std::vector<std::string> out{
        "",
        std::string("\0r", 2),
        std::string("no\0r", 4),
        pairs,
        pairs + "x",
        everybyte,
        std::string(255, '\0'),
        std::string("V\0\0\0\x01r", 6),
        std::string("C\0\0\0\0V\0\0\0\x01r", 11),
        std::string(4000, 'r'),
    };
    for (const char letter : std::string("rpndstkCV")) out.push_back(std::string(1, '\0') + letter);
    return out;
}

} // namespace

TEST(displayreport, arefusalreadsasarefusalwhateveritswords) {
    for (const std::string& reason : reasons()) {
        SCOPED_TRACE("reason of " + std::to_string(reason.size()) + " bytes: " + shownbytes(reason, 40));
        const std::string report = displayverdict(displayanswer::noserver, reason);
        EXPECT_TRUE(displayreportwhole(report));
        const displaylook look = readdisplayreport(report);
        // Without words it is no server there; with them the server's refusal, its words kept.
        EXPECT_EQ(look.how, reason.empty() ? displayanswer::noserver : displayanswer::refused);
        if (!reason.empty() && reason.back() != ' ' && reason.back() != '\n' && reason.back() != '\r') {
            EXPECT_EQ(look.reason, reason);
        }
        // After the mark that the server took the connection, the same.
        const std::string marked = std::string("C\0\0\0\0", 5) + report;
        EXPECT_TRUE(displayreportwhole(marked));
        EXPECT_EQ(readdisplayreport(marked).how, look.how);
    }
}

// The root window's accessibility bus, read on the way: whatever its bytes (the reasons' table
// serves as values of every kind), it comes with a display reached, and only with one; a report
// cut anywhere before its verdict is not whole and gives nothing, the bus neither.
TEST(displayreport, therootwindowsbuscomesonlywithadisplayreached) {
    for (const std::string& value : reasons()) {
        SCOPED_TRACE("a value of " + std::to_string(value.size()) + " bytes: " + shownbytes(value, 40));
        const std::string mark("C\0\0\0\0", 5);
        const std::string reached = mark + displayrootbus(value) + displayverdict(displayanswer::reached, "");
        ASSERT_TRUE(displayreportwhole(reached));
        const displaylook look = readdisplayreport(reached);
        EXPECT_EQ(look.how, displayanswer::reached);
        ASSERT_TRUE(look.rootbus.has_value());
        EXPECT_EQ(*look.rootbus, value);
        const displaylook refused =
            readdisplayreport(mark + displayrootbus(value) + displayverdict(displayanswer::noserver, "gone"));
        EXPECT_EQ(refused.how, displayanswer::refused);
        EXPECT_FALSE(refused.rootbus.has_value());
        // Reached without the bus read (its question went unanswered): nothing known of it.
        EXPECT_FALSE(readdisplayreport(mark + displayverdict(displayanswer::reached, "")).rootbus.has_value());
        for (std::size_t cut = 0; cut < reached.size(); ++cut) {
            const std::string part = reached.substr(0, cut);
            ASSERT_FALSE(displayreportwhole(part)) << "cut at " << cut;
            const displaylook none = readdisplayreport(part);
            ASSERT_EQ(none.how, displayanswer::unknown) << "cut at " << cut;
            ASSERT_FALSE(none.rootbus.has_value()) << "cut at " << cut;
        }
    }
}

// Every cut of a report, whatever its words: not whole, and no verdict.
TEST(displayreport, areportcutshortsaysnothing) {
    for (const std::string& reason : reasons()) {
        SCOPED_TRACE("reason of " + std::to_string(reason.size()) + " bytes: " + shownbytes(reason, 40));
        const std::string report = std::string("C\0\0\0\0", 5) + displayverdict(displayanswer::noserver, reason);
        for (std::size_t cut = 0; cut < report.size(); ++cut) {
            const std::string part = report.substr(0, cut);
            ASSERT_FALSE(displayreportwhole(part)) << "cut at " << cut;
            ASSERT_EQ(readdisplayreport(part).how, displayanswer::unknown) << "cut at " << cut;
        }
    }
}

// A child that dies during its report: the look ends with the child gone, never with a report
// judged whole, at every cut of a refusal whose words end as a verdict would.
TEST(displayreport, achildthatdiesduringitsreportgivesnoverdict) {
    const std::string report =
        std::string("C\0\0\0\0", 5) + displayverdict(displayanswer::noserver, std::string("words\0r\0r", 9));
    for (std::size_t cut = 0; cut < report.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const std::string part = report.substr(0, cut);
        lookrules rules;
        rules.bound = std::chrono::seconds(60);
        const childlook found = lookinchild(
            [&part](int fd) {
                // In pieces, as a report that comes slowly.
                for (const char c : part) {
                    tellparent(fd, std::string(1, c));
                    usleep(200);
                }
            },
            displayreportwhole, rules);
        EXPECT_EQ(found.end, lookend::childgone);
        EXPECT_EQ(readdisplayreport(found.report).how, displayanswer::unknown);
    }
}

// The displays whose images cannot go through shared memory: those the X connection library
// reaches over the network. Its own reading of the name decides (a host before the colon is
// TCP, "localhost" too; none, "unix" or a socket's path is the local socket).
TEST(displayovernetwork, readsthenameastheconnectionlibrarydoes) {
    struct row {
        const char* display;
        bool network;
    };
    for (const row r : {row{nullptr, false}, row{"", false}, row{":0", false}, row{":1.0", false},
                        row{"unix:0", false}, row{"unix/:0", false}, row{"unix/host:0", false},
                        row{"/tmp/launch-x/org.x:0", false}, row{"localhost:10.0", true},
                        row{"127.0.0.1:200", true}, row{"board.school.example:0", true}, row{"tcp/:0", true},
                        row{"tcp/host:1", true}, row{"[::1]:0", true}, row{"host::0", true}, row{"nocolon", false}}) {
        SCOPED_TRACE(r.display ? r.display : "(unset)");
        EXPECT_EQ(process::displayovernetwork(r.display), r.network);
    }
}
