#pragma once

#include <string>
#include <vector>

#include "jpeg/Bytes.h"
#include "jpeg/JpgFile.h"
#include "jpeg/SharedBytes.h"
#include "lang/LangCaptions.h"

namespace app {

// The records of the language file, in file order.
extern std::vector<lang::LangCaptions> CaptionTable;
// The kept segments of the last JPEG walked by "Analyse image".
extern jpeg::JpgFile CurrentJpg;
// The whole last file read, and its copy kept only when it begins FF D8. The
// copy shares the file's storage until one of them is replaced.
extern jpeg::SharedBytes JpegBytes;
extern jpeg::SharedBytes RawFileBytes;
// The full path of the last file loaded that began FF D8, else "".
extern std::string CurrentFileName;

}  // namespace app
