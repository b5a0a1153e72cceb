/*
 * Popup state at start-up: empty titles keep the progress and error popups hidden.
 */
#include "events/ui_state.h"

std::string s_progress_title;
std::string s_progress_text;
float s_progress_fraction = 0.0f;
std::string s_error_title;
std::string s_error_text;
std::string s_error_cause;
bool s_show_software_selector = false;
