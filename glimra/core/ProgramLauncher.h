#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace glimra {

// Starting a program by a command line, as the viewer hands pictures to the
// slide show and the edit tool: the line is split the Windows way (pieces
// separated by blanks or tabs, double quotes group a piece, a quote inside
// quotes written as two quotes or backslash-quote), the first piece is the
// program and the rest its arguments. The program is looked for in
// `callerFolder` first, then on PATH, unless it names a folder itself.

std::vector<std::string> SplitCommandLine(const std::string& line);

// The program file to run; empty when none is found.
std::string FindProgram(const std::string& name, const std::string& callerFolder);

// The program and its arguments that start the slide show on `folder`: the
// slide show's whole command line "/index.TMP/" folder "/" mode "/" interval
// goes as one argument, so blanks in the folder stay as they are.
std::vector<std::string> SlideShowArguments(const std::string& folder, int32_t mode, int32_t interval);

// The slide show's start for the viewer's pictures. Where the names come from
// the folder's index file, rolla reads that file (SlideShowArguments).
// Otherwise nothing is written into the picture folder: the names go into a
// private list in `listPlace` (imaging::WritePictureList) that rolla takes
// with "--take-list" and removes. Empty when that list cannot be written,
// with `error` saying why.
std::vector<std::string> SlideShowStart(const std::string& folder, const std::vector<std::string>& names,
                                        bool namesFromFolder, int32_t mode, int32_t interval,
                                        const std::string& listPlace, std::string& error);

// The program and its arguments that start the edit tool on `picture`. The
// tool setting is taken whole when it names a program file as it stands
// (a path with blanks in it); otherwise it is split as a command line, so it
// may carry a quoted path and options of its own. The picture always goes as
// one more argument. Empty when the tool setting is empty.
std::vector<std::string> EditToolArguments(const std::string& tool, const std::string& picture,
                                           const std::string& callerFolder);

}  // namespace glimra
