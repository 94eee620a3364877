// The run's view over a scripted backend: the lookup of DOS names (hosted::LookupName), which
// answers the view keeps for the run and how a host error of the lookup meets the critical-error
// routine in the INT 24h slot; the opens of a found file, each of which has the file that the
// lookup found or none; and the check after a pass that an open file did not change.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/Dos.h"
#include "platform/hosted/Failures.h"
#include "platform/hosted/Memory.h"
#include "platform/hosted/Os.h"
#include "platform/hosted/View.h"

namespace {

// The scripted backend. A name stands for the host path of the same text; a name that starts
// with '~' has no key, an empty name no host path. FindEntry marks the path it was given as
// resolved (a '!' after it) and fails with the errors queued for the name's path, one a call,
// before the entry is found. Host errors from 100 up are device-level ones, critical error
// (error - 100); an ordinary host error is the DOS error of the same number.
//
// AskHost, which the view asks through EntryOf, finds a symbolic link at a path that starts with
// "link" (when the link is not followed) and a file at every other; it fails with the errors
// queued for the path and whether the link is followed, one a call.
//
// OpenFile finds at a path the files queued for it, one an open (the found file once the queue is
// empty), each on a descriptor of its own; a read through a descriptor gives the `file` number
// of the identity it was opened on, as one byte. VersionOf fails with the errors queued in
// `versionErrors`, one a call, and then gives `version` (the version every open finds is {}).
struct Backend {
  std::map<std::string, std::deque<hosted::FileIdentity>> opens;
  std::map<hosted::Descriptor, hosted::FileIdentity> open;  // the descriptors not closed
  int hostOpens = 0;
  std::map<std::string, std::deque<int>> errors;
  std::map<std::string, int> asked;          // FindEntry calls by the path it was given
  std::vector<std::string> pathsOfOutcomes;  // the paths that OutcomeOfError was given
  std::map<std::pair<std::string, bool>, std::deque<int>> hostErrors;
  std::map<std::pair<std::string, bool>, int> hostAsked;  // AskHost calls by path and follow
  std::deque<int> versionErrors;
  hosted::FileVersion version;
  int versionAsked = 0;
};
Backend backend;

constexpr int kFirstDeviceError = 100;
constexpr int kNotReady = kFirstDeviceError + dos::kDriveNotReady;
constexpr hosted::FileIdentity kFound = {7, 42};

// The critical-error routine of the tests: it gives the answers queued, then fails.
std::deque<std::uint8_t> answers;
int routineCalls = 0;
std::uint8_t Routine(std::uint16_t /*ax*/, std::uint16_t /*di*/) {
  ++routineCalls;
  if (answers.empty()) return dos::kCriticalFail;
  std::uint8_t answer = answers.front();
  answers.pop_front();
  return answer;
}

class HostedLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    hosted::ResetView();
    backend = {};
    answers.clear();
    routineCalls = 0;
    saved = dos::GetVector(dos::kCriticalErrorInterrupt);
    dos::SetVector(dos::kCriticalErrorInterrupt, dos::VectorOf(Routine));
  }
  void TearDown() override { dos::SetVector(dos::kCriticalErrorInterrupt, saved); }
  dos::InterruptVector saved;
};

TEST_F(HostedLookup, AnAnswerIsAskedOnceARunWhetherFoundOrNot) {
  backend.errors["missing"] = {dos::kFileNotFound};
  for (const char* name : {"found", "missing"}) {
    hosted::Answer first = hosted::LookupName(name);
    hosted::Answer second = hosted::LookupName(name);
    EXPECT_EQ(backend.asked[name], 1) << name;
    EXPECT_EQ(second.error, first.error) << name;
    EXPECT_EQ(second.path, first.path) << name;
    EXPECT_EQ(second.entry.identity, first.entry.identity) << name;
  }
  hosted::Answer found = hosted::LookupName("found");
  EXPECT_EQ(found.error, 0);
  EXPECT_EQ(found.path, "found!") << "the path that FindEntry found";
  EXPECT_EQ(found.entry.identity, kFound);
  EXPECT_EQ(hosted::LookupName("missing").error, dos::kFileNotFound);
  EXPECT_EQ(backend.pathsOfOutcomes, std::vector<std::string>{"missing!"})
      << "the error's outcome is told the path as FindEntry left it";
  EXPECT_EQ(routineCalls, 0);

  hosted::ResetView();
  hosted::LookupName("found");
  EXPECT_EQ(backend.asked["found"], 2) << "a new run asks again";
}

TEST_F(HostedLookup, ANameWithoutKeyOrHostPathIsNeverKept) {
  hosted::LookupName("~relative");
  hosted::LookupName("~relative");
  EXPECT_EQ(backend.asked["~relative"], 2);

  EXPECT_EQ(hosted::LookupName("").error, dos::kPathNotFound);
  EXPECT_TRUE(backend.asked.find("") == backend.asked.end()) << "nothing to find";
}

// The view's tables grow with the run: thousands of names (and a path as long as the host's),
// each kept with its own answer, none dropped or mixed up with another as the tables grow; a
// new run starts with empty tables in fresh memory.
TEST_F(HostedLookup, EveryAnswerIsKeptHoweverManyNamesARunLooksUp) {
  std::vector<std::string> names;
  for (int i = 0; i < 5000; ++i) names.push_back("name" + std::to_string(i));
  names.push_back(std::string(hosted::kLongestPath - 1, 'L'));  // with FindEntry's '!'
  for (std::size_t i = 0; i < names.size(); i += 7) backend.errors[names[i]] = {dos::kFileNotFound};
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      hosted::Answer answer = hosted::LookupName(names[i].c_str());
      EXPECT_EQ(answer.error, i % 7 == 0 ? dos::kFileNotFound : 0) << names[i].substr(0, 10);
      ASSERT_EQ(answer.path, names[i] + "!") << names[i].substr(0, 10);
    }
  }
  for (const std::string& name : names) EXPECT_EQ(backend.asked[name], 1) << name.substr(0, 10);

  hosted::ResetView();
  EXPECT_EQ(hosted::LookupName("name1").error, 0);
  EXPECT_EQ(backend.asked["name1"], 2) << "a new run asks again";
}

// A run that needs more memory than the host gives is refused with its own line and the exit
// code of a failed file access, rather than forget or cut what it found.
TEST_F(HostedLookup, ARunBeyondTheHostsMemoryIsRefused) {
  EXPECT_EXIT(
      {
        hosted::ResetView();
        hosted::LimitMemory(64 * 1024);
        for (int i = 0; i < 100000; ++i) hosted::LookupName(("name" + std::to_string(i)).c_str());
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(runtime::kFileAccessExit),
      "^VARNHOLT.EXE: the host gives the run no more memory for what it has found.\n$");
}

TEST_F(HostedLookup, ADeviceLevelErrorMeetsTheRoutineOnEveryLookup) {
  constexpr std::uint16_t kFail = dos::kFailOnCriticalError;
  constexpr int kTries = dos::kCriticalRetries + 1;
  struct Case {
    const char* what;
    std::deque<int> errors;  // the host's errors before the entry is found
    std::deque<std::uint8_t> answers;
    std::uint16_t error;  // what the lookup gives
    int tries;            // how often the host was asked
    int calls;            // how often the routine was called
    bool kept;            // whether a second lookup takes the answer without asking
  };
  const Case cases[] = {
      {"fail", {kNotReady}, {dos::kCriticalFail}, kFail, 1, 1, false},
      {"abort", {kNotReady}, {dos::kCriticalAbort}, kFail, 1, 1, false},
      {"ignore reads as not there",
       {kNotReady},
       {dos::kCriticalIgnore},
       dos::kFileNotFound,
       1,
       1,
       false},
      {"retry, then found", {kNotReady}, {dos::kCriticalRetry}, 0, 2, 1, true},
      {"retry, then an ordinary error",
       {kNotReady, dos::kAccessDenied},
       {dos::kCriticalRetry},
       dos::kAccessDenied,
       2,
       1,
       true},
      {"retries run out", std::deque<int>(kTries, kNotReady),
       std::deque<std::uint8_t>(kTries, dos::kCriticalRetry), kFail, kTries, kTries, false},
  };
  for (const Case& c : cases) {
    hosted::ResetView();
    backend = {};
    backend.errors["name"] = c.errors;
    answers = c.answers;
    routineCalls = 0;
    EXPECT_EQ(hosted::LookupName("name").error, c.error) << c.what;
    EXPECT_EQ(backend.asked["name"] + backend.asked["name!"], c.tries) << c.what;
    EXPECT_EQ(routineCalls, c.calls) << c.what;

    // The second lookup: a kept answer asks neither the host nor the routine again.
    backend.errors["name"] = {kNotReady};
    answers = {dos::kCriticalFail};
    int calls = routineCalls;
    std::uint16_t again = hosted::LookupName("name").error;
    EXPECT_EQ(routineCalls - calls, c.kept ? 0 : 1) << c.what;
    EXPECT_EQ(again, c.kept ? c.error : kFail) << c.what;
  }
}

// What the host said of a path is kept for the run, but a device-level error, of the entry itself
// or of the link's target, is asked again: the drive may be ready by the next call (a retry).
TEST_F(HostedLookup, AHostPathIsAskedOnceARunButADeviceLevelErrorAgain) {
  struct Case {
    const char* what;
    const char* path;
    int entryError;   // what AskHost gives first of the entry itself
    int targetError;  // ... and of a link's target
    int entryAsks;    // AskHost calls for the entry itself over two EntryOf
    int targetAsks;   // ... and for the target
    int second;       // the error of the second EntryOf
  };
  const Case cases[] = {
      {"found", "file", 0, 0, 1, 0, 0},
      {"not there", "file", dos::kFileNotFound, 0, 1, 0, dos::kFileNotFound},
      {"device-level error", "file", kNotReady, 0, 2, 0, 0},
      {"link found", "link", 0, 0, 1, 1, 0},
      {"link's target not there", "link", 0, dos::kFileNotFound, 1, 1, dos::kFileNotFound},
      {"device-level error of a link", "link", kNotReady, 0, 2, 1, 0},
      {"device-level error of a link's target", "link", 0, kNotReady, 1, 2, 0},
  };
  for (const Case& c : cases) {
    hosted::ResetView();
    backend = {};
    if (c.entryError != 0) backend.hostErrors[{c.path, false}] = {c.entryError};
    if (c.targetError != 0) backend.hostErrors[{c.path, true}] = {c.targetError};
    const hosted::PathText path(c.path);
    const int first = hosted::EntryOf(path, true).error;
    EXPECT_EQ(first, c.entryError != 0 ? c.entryError : c.targetError) << c.what;
    EXPECT_EQ(hosted::EntryOf(path, true).error, c.second) << c.what;
    EXPECT_EQ((backend.hostAsked[{c.path, false}]), c.entryAsks) << c.what;
    EXPECT_EQ((backend.hostAsked[{c.path, true}]), c.targetAsks) << c.what;
  }
}

// Every handle of a found file is one of the file the lookup found: an open that finds another
// file under the name (one put there since the lookup) answers "file not found" and leaves no
// descriptor, and only a descriptor of the lookup's file is kept for the opens after it, so that
// a file replaced under its name once or twice during a run is never read in its place.
TEST_F(HostedLookup, EveryOpenHasTheFileTheLookupFound) {
  constexpr hosted::FileIdentity kOther = {7, 43};
  constexpr std::uint8_t kFoundByte = static_cast<std::uint8_t>(kFound.file);
  constexpr std::uint16_t kNotFound = dos::kFileNotFound;
  struct Case {
    const char* what;
    std::deque<hosted::FileIdentity> host;  // the files that the host's opens find, in turn
    std::vector<std::uint16_t> errors;      // what each of three DOS opens gives
    int hostOpens;
  };
  const Case cases[] = {
      {"the lookup's file at every open", {kFound}, {0, 0, 0}, 1},
      {"the lookup's file, then another under its name", {kFound, kOther}, {0, 0, 0}, 1},
      {"another file, then the lookup's again", {kOther, kFound, kOther}, {kNotFound, 0, 0}, 2},
      {"the lookup's file after another twice",
       {kOther, kOther, kFound},
       {kNotFound, kNotFound, 0},
       3},
      {"another file at every open",
       {kOther, kOther, kOther},
       {kNotFound, kNotFound, kNotFound},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hosted::ResetView();
    backend = {};
    backend.opens["found!"] = c.host;
    ASSERT_EQ(hosted::LookupName("found").entry.identity, kFound);
    for (std::size_t i = 0; i < c.errors.size(); ++i) {
      std::uint16_t handle = 0;
      const std::uint16_t error = dos::OpenHandle("found", 0, handle);
      EXPECT_EQ(error, c.errors[i]) << "open " << i;
      if (error != 0) continue;
      std::uint8_t byte = 0;
      std::uint16_t got = 0;
      EXPECT_EQ(dos::ReadHandle(handle, &byte, 1, got), 0) << "open " << i;
      EXPECT_EQ(got, 1) << "open " << i;
      EXPECT_EQ(byte, kFoundByte) << "open " << i << " read another file";
      EXPECT_EQ(dos::CloseHandle(handle), 0) << "open " << i;
    }
    EXPECT_EQ(backend.hostOpens, c.hostOpens);
    // What stays open after the last close is the lookup's file alone, kept for the run.
    for (const auto& [descriptor, identity] : backend.open)
      EXPECT_EQ(identity, kFound) << "a descriptor of another file left open";
    hosted::ResetView();
    EXPECT_TRUE(backend.open.empty()) << "a descriptor outlived the run";
  }
}

// The check after a pass that the file did not change while it was read: a host that cannot say
// fails it as a read fails (an ordinary error gives its DOS error, a device-level one meets the
// routine), and only a check that was made can answer that the file did not change.
TEST_F(HostedLookup, ACheckThatTheHostCannotAnswerFailsAsAReadFails) {
  constexpr std::uint16_t kFail = dos::kFailOnCriticalError;
  constexpr int kTries = dos::kCriticalRetries + 1;
  struct Case {
    const char* what;
    std::deque<int> errors;  // the host's errors before it gives the version
    std::deque<std::uint8_t> answers;
    bool written;         // the host's version is another than the open's
    std::uint16_t error;  // what the check gives
    bool changed;
    int asks;   // VersionOf calls
    int calls;  // routine calls
  };
  const Case cases[] = {
      {"the same version", {}, {}, false, 0, false, 1, 0},
      {"another version", {}, {}, true, 0, true, 1, 0},
      {"an ordinary host error", {dos::kAccessDenied}, {}, false, dos::kAccessDenied, true, 1, 0},
      {"a device-level error, failed", {kNotReady}, {dos::kCriticalFail}, false, kFail, true, 1, 1},
      {"a device-level error, ignored", {kNotReady}, {dos::kCriticalIgnore}, false, 0, true, 1, 1},
      {"a device-level error, retried", {kNotReady}, {dos::kCriticalRetry}, false, 0, false, 2, 1},
      {"retries run out", std::deque<int>(kTries, kNotReady),
       std::deque<std::uint8_t>(kTries, dos::kCriticalRetry), false, kFail, true, kTries, kTries},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hosted::ResetView();
    backend = {};
    std::uint16_t handle = 0;
    ASSERT_EQ(dos::OpenHandle("found", 0, handle), 0);
    backend.versionErrors = c.errors;
    if (c.written) backend.version.size = 1;
    answers = c.answers;
    routineCalls = 0;
    bool changed = !c.changed;
    EXPECT_EQ(hosted::ChangedSinceOpen(handle, changed), c.error);
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(backend.versionAsked, c.asks);
    EXPECT_EQ(routineCalls, c.calls);
  }

  bool changed = false;
  EXPECT_EQ(hosted::ChangedSinceOpen(hosted::kHandleCount - 1, changed), dos::kInvalidHandle);
  EXPECT_TRUE(changed) << "a handle with no file open";
}

}  // namespace

namespace hosted::os {

std::uint16_t PathOfName(const char* name, Text& path, Text& key) {
  path.Assign(name);
  if (path.Empty()) return dos::kPathNotFound;
  if (path[0] != '~') key.Assign(path);
  return 0;
}

HostEntry FindEntry(Text& path) {
  std::string name(path.View().substr(0, path.View().find('!')));
  ++backend.asked[std::string(path.View())];
  path.Assign(name + "!");
  HostEntry entry;
  std::deque<int>& errors = backend.errors[name];
  if (!errors.empty()) {
    entry.error = errors.front();
    errors.pop_front();
    return entry;
  }
  entry.kind = EntryKind::kFile;
  entry.identity = kFound;
  return entry;
}

bool IsDeviceError(int error) {
  return error >= kFirstDeviceError;
}

Outcome OutcomeOfError(int error, bool /*reading*/, bool writing, int attempt, const Text* path) {
  if (path != nullptr) backend.pathsOfOutcomes.emplace_back(path->View());
  if (IsDeviceError(error))
    return OutcomeOfCriticalError(static_cast<std::uint8_t>(error - kFirstDeviceError), 2, writing,
                                  attempt);
  return {Outcome::kError, static_cast<std::uint16_t>(error)};
}

HostEntry AskHost(const Text& asked, bool follow) {
  const std::string path(asked.View());
  ++backend.hostAsked[{path, follow}];
  HostEntry entry;
  std::deque<int>& errors = backend.hostErrors[{path, follow}];
  if (!errors.empty()) {
    entry.error = errors.front();
    errors.pop_front();
    return entry;
  }
  entry.kind = !follow && path.rfind("link", 0) == 0 ? EntryKind::kLink : EntryKind::kFile;
  entry.identity = kFound;
  return entry;
}

std::uint16_t OpenFile(const char* name, OpenedFile& opened) {
  const std::string path(name);
  FileIdentity identity = kFound;
  std::deque<FileIdentity>& queued = backend.opens[path];
  if (!queued.empty()) {
    identity = queued.front();
    queued.pop_front();
  }
  opened = {};
  opened.descriptor = 100 + backend.hostOpens++;
  opened.identity = identity;
  backend.open[opened.descriptor] = identity;
  return 0;
}
int VersionOf(Descriptor, FileVersion& version) {
  ++backend.versionAsked;
  if (!backend.versionErrors.empty()) {
    const int error = backend.versionErrors.front();
    backend.versionErrors.pop_front();
    return error;
  }
  version = backend.version;
  return 0;
}
int ReadAt(Descriptor descriptor, void* into, std::uint16_t count, std::int64_t,
           std::uint16_t& got) {
  got = 0;
  auto open = backend.open.find(descriptor);
  if (open == backend.open.end()) return dos::kInvalidHandle;
  if (count > 0) {
    *static_cast<std::uint8_t*>(into) = static_cast<std::uint8_t>(open->second.file);
    got = 1;
  }
  return 0;
}
int CloseFile(Descriptor descriptor) {
  backend.open.erase(descriptor);
  return 0;
}
void StampOf(std::int64_t, std::uint16_t& time, std::uint16_t& date) {
  time = 0;
  date = 0;
}

// The run's memory from the C library; a refusal says its line and ends the process, as the
// backends do.
void* TakeMemory(std::size_t bytes) {
  return std::aligned_alloc(16, bytes);
}
void GiveMemory(void* block, std::size_t) {
  std::free(block);
}
void Refuse(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::_Exit(runtime::kFileAccessExit);
}

}  // namespace hosted::os
