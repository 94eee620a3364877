#include "run/VerificationRun.h"

#include "fileaccess/Latch.h"
#include "lookup/SearchPath.h"
#include "platform/Console.h"
#include "platform/ExitCodes.h"
#include "platform/Runtime.h"
#include "run/IntegrityConstants.h"
#include "run/PackageLayout.h"
#include "run/Passes.h"
#include "run/Program.h"
#include "run/Report.h"

namespace run {

namespace {

// The records, static for the whole run: the program's own file and one for each sibling file, in
// the order of the target table.
TargetFile selfRecord;
TargetFile siblingRecords[kSiblingCount];

template <std::size_t N>
void Row(const char (&text)[N]) {
  console::Write(text);
  console::EndLine();
}

[[noreturn]] void RefuseNotFound() {
  Row("Varnholt.EXE file not found on disk.");
  Row("Program aborted as a safety measure.");
  runtime::Exit(runtime::kRefusedExit);
}

[[noreturn]] void RefuseModified() {
  Row("Varnholt.EXE file appears to have received unauthorized modifications!");
  Row("Please replace the file with the original from the distribution");
  Row("diskette.  This is merely a safety precaution.  Please refer to the");
  console::Write("Tamberlin User's Guide (Quobrand.TXT file) for more information.");
  console::WriteChar(console::kBell);
  console::EndLine();
  Row("Thank you!");
  runtime::Exit(runtime::kRefusedExit);
}

void Banner() {
  console::SetAttribute(console::kGreenOnBlack);
  console::ClearScreen();
  console::EndLine();
  Row("Tamberlin Package, Version 3.1");
  Row("File integrity verification program.");
  Row("Copyright (c) Tamberlin Software.  All rights reserved.");
  Row("Made for the registered users of the Tamberlin Package.");
}

}  // namespace

void VerificationRun() {
  selfRecord.Name = kOwnName;
  InspectTarget(selfRecord);
  if (!selfRecord.Found) RefuseNotFound();
  selfRecord.SizeOk = selfRecord.Size == integrity::StoredOwnSize();
  if (!(selfRecord.StampOk && selfRecord.SizeOk)) RefuseModified();

  Banner();

  for (int i = 0; i < kSiblingCount; ++i)
    siblingRecords[i].Name.Assign(kSiblingRows[i].name, NameLength(kSiblingRows[i].name));
  AllocateWorkBuffer();

  for (int i = 0; i < kSiblingCount; ++i) {
    const SiblingRow& row = kSiblingRows[i];
    TargetFile& target = siblingRecords[i];
    InspectTarget(target);
    row.pass(target, *row.stored);
    ReportTarget(target);
  }

  runtime::Exit(runtime::kVerifiedExit);
}

const TargetFile& SiblingRecord(int index) {
  return siblingRecords[index];
}

void LoadProgramState() {
  selfRecord = TargetFile{};
  for (TargetFile& record : siblingRecords) record = TargetFile{};
  ResetWorkBuffer();
}

void ProgramMain() {
  LoadProgramState();
  runtime::Start();
  console::Start();
  fileaccess::InstallLatch();
  lookup::ClearStatusHook();
  VerificationRun();
}

}  // namespace run
