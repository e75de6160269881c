#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/signals.h"

namespace subscount {
namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string MakeFile(const std::string& dir, const char* name) {
  std::string path = dir + "/" + name;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd >= 0)
    ::close(fd);
  return path;
}

class SignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The child must see the files this process made: it is forked, not run
    // again from the start.
    GTEST_FLAG_SET(death_test_style, "fast");
    char tmpl[] = "/tmp/subscount-signals-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    (void)std::system(cmd.c_str());
  }
  std::string dir_;
};

// Each termination signal removes the armed file and ends the process by
// that signal; a disarmed file stays, and the process still ends by it.
TEST_F(SignalsTest, TerminationRemovesTheArmedFileAndEndsByTheSignal) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    for (bool armed : {true, false}) {
      const std::string path = MakeFile(dir_, armed ? "armed" : "disarmed");
      EXPECT_EXIT(
          {
            InstallTerminationCleanup();
            RemoveOnTermination cleanup;
            cleanup.Arm(path);
            if (!armed)
              cleanup.Disarm();
            ::raise(signal);
            std::_Exit(0);
          },
          ::testing::KilledBySignal(signal), "")
          << signal;
      EXPECT_EQ(Exists(path), !armed) << signal << " armed " << armed;
      ::unlink(path.c_str());
    }
  }
}

// Only the last armed name is removed, and nothing once the guard is gone.
TEST_F(SignalsTest, OnlyTheLastArmedFileIsRemoved) {
  const std::string first = MakeFile(dir_, "first");
  const std::string second = MakeFile(dir_, "second");
  const std::string third = MakeFile(dir_, "third");
  EXPECT_EXIT(
      {
        InstallTerminationCleanup();
        {
          RemoveOnTermination gone;
          gone.Arm(third);
        }
        RemoveOnTermination cleanup;
        cleanup.Arm(first);
        cleanup.Arm(second);
        ::raise(SIGTERM);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_TRUE(Exists(first));
  EXPECT_FALSE(Exists(second));
  EXPECT_TRUE(Exists(third));
}

// A signal the process was started with ignored (nohup) stays ignored.
TEST_F(SignalsTest, IgnoredSignalsStayIgnored) {
  const std::string path = MakeFile(dir_, "kept");
  EXPECT_EXIT(
      {
        ::signal(SIGHUP, SIG_IGN);
        InstallTerminationCleanup();
        RemoveOnTermination cleanup;
        cleanup.Arm(path);
        ::raise(SIGHUP);
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_TRUE(Exists(path));
}

}  // namespace
}  // namespace subscount
