#include "events/ui_actions.h"

#include "events/ui_state.h"

// Allocated once and never freed, like the table that points at them.
onProgressBarDlg& s_progress_bar_dlg = *new onProgressBarDlg;
onErrorMessageDlg& s_error_message_dlg = *new onErrorMessageDlg;
onSoftwareSelectorDlg& s_software_selector_dlg = *new onSoftwareSelectorDlg;

// The dispatcher pairs each index with the record type posted for it, so the
// downcasts below see records of the right size.

BrainTree::Status onProgressBarDlg::update() {
    const auto* progress = reinterpret_cast<const c2ProgressEvent*>(m_evt);
    s_progress_title = progress->message.title;
    s_progress_text = progress->message.text;
    s_progress_fraction = progress->fraction;
    return BrainTree::Status::Success;
}

BrainTree::Status onErrorMessageDlg::update() {
    const auto* message = reinterpret_cast<const c2MessageEvent*>(m_evt);
    s_error_title = message->title;
    s_error_text = message->text;
    s_error_cause = messageCause(*message);
    return BrainTree::Status::Success;
}

BrainTree::Status onSoftwareSelectorDlg::update() {
    s_show_software_selector = true;
    return BrainTree::Status::Success;
}
