// Rows run side by side (tests/support/rowsapart.h) are each run once, in a run of their own share
// and not in the run that asked, and a fault of any row fails the test: a failed check, a row
// that kills its run, and a row that ends its run before the test could pass.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <csignal>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/rowsapart.h"
#include "support/tempfolder.h"

namespace {

constexpr std::size_t rowcount = 7, sharecount = 3;

// The row where the fault named in ROWSAPART_FAULT happens; rows leave their marks in
// ROWSAPART_MARKS when it is set.
constexpr std::size_t faultyrow = 4;

} // namespace

// Every row runs once, in the run made for its share, and the run that asked runs none.
TEST(rowsapart, eachrowrunsonceinitsshare) {
    const char* given = std::getenv("ROWSAPART_MARKS");
    // A share's run takes the folder of the run that asked (a faulty share, killed or ended
    // early, would leave a folder of its own behind).
    std::optional<tempfolder> own;
    if (!given) own.emplace();
    const std::string marks = given ? given : own->str();
    // The folder reaches the shares through the environment they inherit.
    if (!given) setenv("ROWSAPART_MARKS", marks.c_str(), 1);
    const std::string fault = std::getenv("ROWSAPART_FAULT") ? std::getenv("ROWSAPART_FAULT") : "";
    const pid_t asking = getpid();
    const bool here = rowsapart(
        rowcount,
        [&](std::size_t i) {
            std::ofstream(marks + "/" + std::to_string(i) + "." + std::to_string(getpid()));
            if (i != faultyrow) return;
            if (fault == "check") ADD_FAILURE() << "row four's check failed";
            if (fault == "killed") raise(SIGKILL);
            if (fault == "endedearly") std::_Exit(0);
        },
        sharecount);
    if (here) return;
    if (!given) unsetenv("ROWSAPART_MARKS");
    if (!fault.empty()) return;
    std::map<std::size_t, std::set<pid_t>> ranin;
    std::size_t found = 0;
    for (const auto& entry : std::filesystem::directory_iterator(marks)) {
        const std::string name = entry.path().filename().string();
        ranin[std::stoul(name.substr(0, name.find('.')))].insert(pid_t(std::stol(name.substr(name.find('.') + 1))));
        ++found;
    }
    EXPECT_EQ(found, rowcount) << "a row ran more than once or not at all";
    std::set<pid_t> runs;
    for (std::size_t i = 0; i < rowcount; ++i) {
        ASSERT_EQ(ranin[i].size(), 1u) << "row " << i;
        const pid_t run = *ranin[i].begin();
        EXPECT_NE(run, asking) << "row " << i << " ran in the run that asked";
        // Rows of one share share a run; rows of different shares do not.
        EXPECT_EQ(*ranin[i % sharecount].begin(), run) << "row " << i;
        runs.insert(run);
    }
    EXPECT_EQ(runs.size(), sharecount);
}

// A fault in one row, in a run of the test above: the test fails and says which share and what.
TEST(rowsapart, afaultinanyrowfailsthetest) {
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const struct {
        const char* fault;
        std::string says; // in the output of the run
    } cases[] = {
        {"check", "row four's check failed"},
        {"killed", "signal " + std::to_string(SIGKILL)},
        {"endedearly", "the test did not pass"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        const tempfolder marks;
        // The test program itself, by its arguments, with the fault named and nothing that would
        // split or report the one test in place of the run.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"GTEST_OUTPUT", "XML_OUTPUT_FILE", "GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS"})
            env.remove(name);
        env.insert("ROWSAPART_FAULT", c.fault);
        env.insert("ROWSAPART_MARKS", QString::fromStdString(marks.str()));
        QProcess run;
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QString::fromLocal8Bit(self), {"--gtest_filter=rowsapart.eachrowrunsonceinitsshare"});
        ASSERT_TRUE(run.waitForStarted(10000));
        ASSERT_TRUE(run.waitForFinished(300000)) << "the run did not end";
        const std::string said = run.readAll().toStdString();
        EXPECT_TRUE(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 1) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        const std::string faultyshare =
            "rows " + std::to_string(faultyrow % sharecount) + " of every " + std::to_string(sharecount);
        EXPECT_NE(said.find(faultyshare), std::string::npos) << said;
        // Only the faulty share failed.
        for (std::size_t s = 0; s < sharecount; ++s) {
            if (s == faultyrow % sharecount) continue;
            EXPECT_EQ(said.find("rows " + std::to_string(s) + " of every"), std::string::npos) << said;
        }
    }
}
