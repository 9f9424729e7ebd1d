#include "app/SystemObjects.h"

namespace app {

// Defined in one place so that they are built in this order and destroyed in
// the reverse order, after the event loop has ended.
std::vector<lang::LangCaptions> CaptionTable;
jpeg::JpgFile CurrentJpg;
jpeg::SharedBytes JpegBytes;
jpeg::SharedBytes RawFileBytes;
std::string CurrentFileName;

}  // namespace app
