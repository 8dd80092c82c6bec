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
// SyncFile for a file by its (DOS-form) path, which is opened for it and closed again.
int SyncFileAt(RunContext& ctx, const std::string& path);

}  // namespace zelt
