// Where LoadConfig gets the input method's configuration: a record file named by
// MORVIK_IMCONFIG, or the module's default configuration (the installed theme 默认主题).
#pragma once

#include <string>

namespace morvik6ime {

// Fills the record (kRecordSize bytes) with the default configuration.
void FillDefaultConfig(unsigned char *record);

// Copies the file's bytes into the record when the file holds exactly kRecordSize bytes.
// Otherwise leaves the record alone and returns a message naming the file and the fault.
bool LoadRecordFile(const std::string &path, unsigned char *record, std::string &error);

}  // namespace morvik6ime
