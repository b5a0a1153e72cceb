// The three popups, drawn every frame inside "##MainWindow" in this order.
// Each opens when its UI state asks for it (events/ui_state.h) and acts on
// the user's clicks. GUI thread only.
#pragma once

void showProgressBarPopup();
void showErrorMessagePopup();
void showSoftwareSelectorPopup();

// Notes every text that the popups may draw in the next frame (their state
// and their fixed labels) with the font atlas (gui/font_atlas.h).
void notePopupGlyphs();
