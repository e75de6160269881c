#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "platform/signals.h"
#include "platform/task_pool.h"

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
            TerminationCleanup cleanup;
            cleanup.Install();
            RemoveOnTermination remove(cleanup);
            remove.Arm(path);
            if (!armed)
              remove.Disarm();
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

// The flush asked for runs after the files are removed and before the
// process ends by the signal: it finds the armed file gone and leaves a
// mark of its own, for each of the three signals.
const char* flush_probe_path = nullptr;
void FlushProbe(void* context) {
  const bool removed_first = !Exists(flush_probe_path);
  const int fd = ::open(static_cast<const char*>(context),
                        O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd >= 0) {
    (void)::write(fd, removed_first ? "1" : "0", 1);
    ::close(fd);
  }
}

TEST_F(SignalsTest, TerminationFlushesAfterTheRemovalsAndBeforeTheEnd) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    const std::string path = MakeFile(dir_, "armed");
    const std::string mark = dir_ + "/flushed";
    EXPECT_EXIT(
        {
          TerminationCleanup cleanup;
          cleanup.Install();
          RemoveOnTermination remove(cleanup);
          remove.Arm(path);
          flush_probe_path = path.c_str();
          cleanup.FlushOnTermination(&FlushProbe,
                                     const_cast<char*>(mark.c_str()));
          ::raise(signal);
          std::_Exit(0);
        },
        ::testing::KilledBySignal(signal), "")
        << signal;
    std::string content;
    const int fd = ::open(mark.c_str(), O_RDONLY);
    char c;
    if (fd >= 0 && ::read(fd, &c, 1) == 1)
      content.push_back(c);
    if (fd >= 0)
      ::close(fd);
    EXPECT_EQ(content, "1") << signal;
    ::unlink(mark.c_str());
    ::unlink(path.c_str());
  }
}

// A guard's file is the last it armed, and nothing once it is gone; every
// guard alive has its own, as many at once as the table has slots, and
// its slot is free again once it is gone.
TEST_F(SignalsTest, EachGuardRemovesTheLastFileItArmed) {
  const std::string first = MakeFile(dir_, "first");
  const std::string second = MakeFile(dir_, "second");
  const std::string gone = MakeFile(dir_, "gone");
  std::vector<std::string> others;
  for (std::size_t i = 1; i < TerminationCleanup::kSlots; ++i)
    others.push_back(MakeFile(dir_, ("other" + std::to_string(i)).c_str()));
  EXPECT_EXIT(
      {
        TerminationCleanup cleanup;
        cleanup.Install();
        std::deque<RemoveOnTermination> guards;
        for (const std::string& path : others)
          guards.emplace_back(cleanup).Arm(path);
        {
          RemoveOnTermination removed(cleanup);
          removed.Arm(gone);
        }
        RemoveOnTermination remove(cleanup);
        remove.Arm(first);
        remove.Arm(second);
        ::raise(SIGTERM);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_TRUE(Exists(first));
  EXPECT_FALSE(Exists(second));
  EXPECT_TRUE(Exists(gone));
  for (const std::string& path : others) EXPECT_FALSE(Exists(path)) << path;
}

// A guard that finds every slot taken waits until one is free.
TEST_F(SignalsTest, AGuardWaitsForAFreeSlot) {
  TerminationCleanup cleanup;
  std::deque<RemoveOnTermination> guards;
  for (std::size_t i = 0; i < TerminationCleanup::kSlots; ++i)
    guards.emplace_back(cleanup).Arm(dir_ + "/taken" + std::to_string(i));
  std::atomic<bool> armed{false};
  std::thread waiter([&] {
    RemoveOnTermination remove(cleanup);
    remove.Arm(dir_ + "/late");
    armed.store(true);
  });
  EXPECT_FALSE(armed.load());
  guards.front().Disarm();
  waiter.join();
  EXPECT_TRUE(armed.load());
}

// A signal the process was started with ignored (nohup) stays ignored.
TEST_F(SignalsTest, IgnoredSignalsStayIgnored) {
  const std::string path = MakeFile(dir_, "kept");
  EXPECT_EXIT(
      {
        ::signal(SIGHUP, SIG_IGN);
        TerminationCleanup cleanup;
        cleanup.Install();
        RemoveOnTermination remove(cleanup);
        remove.Arm(path);
        ::raise(SIGHUP);
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_TRUE(Exists(path));
}

// A signal sent to the process is taken by the thread that started the
// pool, never by a worker, whatever the workers are waiting in.
TEST(SignalsPoolTest, PoolWorkersKeepTheTerminationSignalsOut) {
  TaskPool pool(4);
  sigset_t seen;
  ::sigemptyset(&seen);
  const TaskHandle task = pool.CreateTask(
      [&seen] { ::pthread_sigmask(SIG_BLOCK, nullptr, &seen); });
  pool.Start(task);
  const TaskHandle tasks[] = {task};
  pool.WaitForAll(tasks);
  EXPECT_EQ(::sigismember(&seen, SIGTERM), 1);
  EXPECT_EQ(::sigismember(&seen, SIGINT), 1);
  EXPECT_EQ(::sigismember(&seen, SIGHUP), 1);
  // Only those: a worker still takes the signals of faults.
  EXPECT_EQ(::sigismember(&seen, SIGSEGV), 0);
  EXPECT_EQ(::sigismember(&seen, SIGUSR1), 0);
}

}  // namespace
}  // namespace subscount
