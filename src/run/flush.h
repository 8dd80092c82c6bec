// Flushes to disk before a step that relies on earlier writes, so that a power cut, which may
// lose data written since the last flush while keeping later renames and deletes, loses
// nothing. NOSYNC turns them off: each then reports success without asking the host.
#pragma once

#include <string>

namespace zelt {

struct RunContext;

// 0 when the open file's data is on disk (or NOSYNC), else the DOS error.
int SyncFile(RunContext& ctx, int handle);
// 0 when the names of the directory (a DOS-form path) are on disk (or NOSYNC), else the
// DOS error.
int SyncDirectory(RunContext& ctx, const std::string& directory);
// 0 when the file at path (a DOS-form path) is on disk, is not there at all, or NOSYNC; else
// the DOS error. For the files a group of steps wrote through handles long closed.
int SyncPath(RunContext& ctx, const std::string& path);

}  // namespace zelt
