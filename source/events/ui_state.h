// State shared on the GUI thread between the UI actions (writers) and the
// popups (readers). GUI thread only.
#pragma once

#include <string>

extern std::string s_progress_title; // progress popup shown while non-empty
extern std::string s_progress_text;
extern float s_progress_fraction;
extern std::string s_error_title; // error popup shown while non-empty
extern std::string s_error_text;
extern std::string s_error_cause; // a small line under the error's text while non-empty
extern bool s_show_software_selector;
