#include "store/arcmail.h"

#include <cstring>

#include "fido/box_name.h"
#include "fido/file_names.h"
#include "fido/text.h"
#include "platform/host.h"
#include "platform/open_file.h"
#include "run/log.h"
#include "run/run_context.h"
#include "store/file_ops.h"

namespace zelt {

namespace {

constexpr const char* kDayCodes[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};

}  // namespace

bool IsArcmail(RunContext& ctx, const std::string& name) {
  LogDebug(ctx, "Checking for file is an arcmail\r\n");
  // Only the file name: a dot in a directory name says nothing.
  std::string file = FileNamePart(name);
  size_t dot = file.rfind('.');
  if (dot == std::string::npos) return false;
  std::string extension = ToUpper(file.substr(dot + 1));
  if (extension.size() < 3) return false;
  for (const char* code : kDayCodes) {
    if (extension.compare(0, 2, code) == 0) return true;
  }
  return false;
}

bool FindFreeArcmailExtension(RunContext& ctx, std::string& path) {
  LogDebug(ctx, "Checking for exist arcmail extention\r\n");
  return FreeArcmailName(ctx, path);
}

bool FreeArcmailName(RunContext& ctx, std::string& path) {
  if (path.empty()) return false;
  const char* alphabet = kArcmailExtensionAlphabet;
  const size_t size = std::strlen(alphabet);
  const char* place = std::strchr(alphabet, path.back());
  if (path.back() == '\0' || place == nullptr) return false;
  // A name is free only when surely not there: the move would replace what stands there.
  FileSeen seen = LookForFile(ctx, path);
  if (seen != FileSeen::kThere) return seen == FileSeen::kGone;
  size_t start = static_cast<size_t>(place - alphabet);
  std::string candidate = path;
  for (size_t step = 1; step < size; ++step) {
    candidate.back() = alphabet[(start + step) % size];
    seen = LookForFile(ctx, candidate);
    if (seen == FileSeen::kUnknown) return false;
    if (seen == FileSeen::kGone) {
      path = candidate;
      return true;
    }
  }
  return false;
}

bool CreateRepackFlag(RunContext& ctx, const FidoAddress& address) {
  LogDebug(ctx, "Create repack flag\r\n");
  const std::string path = RepackFlagPath(ctx.settings.PACKETS, address);
  OpenFile file(ctx.host, path, OpenMode::kReadWriteCreate);
  // A point's flag is not wanted while its POINTS directory is not there: that directory is
  // the packer's to make.
  if (!file.IsOpen()) return address.point != 0 && ctx.host.LastError() == dos_error::kPathNotFound;
  return file.Close() == 0;
}

}  // namespace zelt
