// Reports of data files that were not found or did not load. The loaders' messages to the
// user name no file; these reports say which file, where it was looked for and why, one
// UTF-8 line each, for a program that prints them on standard error. Without an installed
// sink reports are dropped, so tools and tests that start from an empty table on purpose
// stay quiet.
//
// Threading: install the sink before other threads use the loaders; reports are delivered
// on the thread that loads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/fs/whole_file.h"

namespace chardata {

using TLoadProblemSink = std::function<void(const std::string &problem)>;

// Installs sink (an empty one drops reports again); returns the previous.
TLoadProblemSink SetLoadProblemSink(TLoadProblemSink sink);

// Delivers one report to the current sink, if any.
void ReportLoadProblem(const std::string &problem);

// "<path> does not load: <why>".
void ReportFileDoesNotLoad(const std::string &path, const std::string &why);

// relativeName (e.g. "morvik6/zi/hzbs.dat") is in neither data folder: "hzbs.dat not found:
// looked in /home/u/.local/share/morvik6/zi/ (no such folder) and
// /usr/local/share/morvik6/zi/".
void ReportDataFileNotFound(const std::string &relativeName);

// Where data under relativeFolder (e.g. "morvik6/zi") is looked for, and the variable that
// moves it: "morvik6/zi/ is looked for in /home/u/.local/share (XDG_DATA_HOME is not set),
// then in /opt/data (MORVIK_COMMON_DATA); set MORVIK_COMMON_DATA to the folder that holds
// morvik6/zi to read it from elsewhere".
std::string DataFoldersHint(const std::string &relativeFolder);

// Why the file at path cannot be a table whose files have minSize..maxSize bytes: "327680
// bytes, where a pinyin table has 393216 to 1048576", or why its size cannot be known. Empty
// when its size fits. kind names the table ("a pinyin table").
std::string FileSizeProblem(const std::string &path, uint64_t minSize, uint64_t maxSize,
                            const char *kind);

// Why a read of a file failed, with error the errno the failed read left: "cannot be opened:
// No such file or directory", "not a regular file", ...
std::string ReadProblem(platform::ReadResult result, int error);

}  // namespace chardata
