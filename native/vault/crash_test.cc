// A writer killed at random moments must never lose an acknowledged write
// nor leave a damaged database behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "vault/note_id.h"
#include "vault/notes_db.h"
#include "vault/test_util.h"
#include "vault/vault.h"

namespace zq {
namespace {

constexpr int kNotes = 8;

struct Ack {
  int32_t note;
  int64_t rev;
  int64_t seq;
};

std::string NoteId(int note) {
  char buf[40];
  snprintf(buf, sizeof buf, "018f3a6b-2c4d-7e5f-8a9b-%012d", note);
  return buf;
}

// Content that names the write it came from, with a length that moves notes
// between inline rows and overflow pages.
std::string ContentFor(int64_t seq) {
  return "seq:" + std::to_string(seq) + "|" + std::string((seq * 7919) % 9000, 'x');
}

int64_t SeqOf(const std::string& content) {
  return std::stoll(content.substr(4, content.find('|') - 4));
}

// Runs in the child: writes forever, acknowledging each committed write.
[[noreturn]] void WriteLoop(const std::string& path, int fd, int64_t first_seq) {
  auto db = OpenDb(path);
  if (!db) _exit(3);
  // Three days per write: checkpoints on every write and regular pruning.
  int64_t now = 1'800'000'000'000 + first_seq * 259'200'000;
  Vault vault(db.value(), [&now] { return now += 259'200'000; });
  for (int64_t seq = first_seq;; seq++) {
    int note = static_cast<int>(seq % kNotes);
    auto r = vault.Write("", NoteId(note), "t", ContentFor(seq), seq % 5 == 0);
    if (!r) _exit(4);
    Ack ack{note, r.value().rev, seq};
    if (write(fd, &ack, sizeof ack) != sizeof ack) _exit(5);
  }
}

TEST(CrashSafety, KilledWriterLosesNoAcknowledgedWrite) {
  testing::TempDir dir;
  const std::string path = dir.File("notes.sqlite");
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::map<int, Ack> acked;  // latest acknowledged write per note
  int total = 0;

  for (int round = 0; round < 20; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      WriteLoop(path, fds[1], int64_t{round} * 1'000'000);
    }
    close(fds[1]);

    auto record = [&](const Ack& a) {
      acked[a.note] = a;
      total++;
    };
    Ack ack;
    // Let the writer get going, then kill it at a random moment.
    ASSERT_EQ(read(fds[0], &ack, sizeof ack), static_cast<ssize_t>(sizeof ack));
    record(ack);
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 60'000));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer exited by itself with " << WEXITSTATUS(status);
    while (read(fds[0], &ack, sizeof ack) == static_cast<ssize_t>(sizeof ack)) record(ack);
    close(fds[0]);

    auto db = OpenDb(path);
    ASSERT_TRUE(db) << db.message();
    {
      auto conn = db.value()->Lock();
      auto check = conn.Prepare("PRAGMA integrity_check");
      ASSERT_TRUE(check && check.value().Step().value());
      EXPECT_EQ(check.value().Text(0), "ok");
    }
    Vault vault(db.value());
    for (const auto& [note, a] : acked) {
      auto r = vault.Read("", NoteId(note));
      ASSERT_TRUE(r && r.value()) << "note " << note;
      const Note& n = *r.value();
      // A write may have committed after its acknowledgement was lost, so the
      // stored note may be newer, never older.
      ASSERT_GE(n.rev, a.rev) << "note " << note;
      ASSERT_GE(SeqOf(n.content), a.seq) << "note " << note;
      if (n.rev == a.rev) {
        EXPECT_EQ(n.content, ContentFor(a.seq));
      }
    }
  }
  EXPECT_GT(total, 10);
  std::cout << "acknowledged writes checked: " << total << "\n";
}

}  // namespace
}  // namespace zq
