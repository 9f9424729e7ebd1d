#pragma once

namespace report {

// The page's own style, code and body, from report/page.css, page.js and
// page.html; written into the program by the build.
extern const char kPageStyle[];
extern const char kPageScript[];
extern const char kPageBody[];

}  // namespace report
